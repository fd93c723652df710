#include "ui/ComboAccessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>

namespace {

class TComboAccessible : public QAccessibleWidget
{
public:
    explicit TComboAccessible(QComboBox *ABox) : QAccessibleWidget(ABox, QAccessible::ComboBox) {}

    QComboBox *Box() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text AText) const override
    {
        switch (AText) {
        case QAccessible::Name: {
            // The accessible name, else the buddy label (the base looks both up).
            const QString name = QAccessibleWidget::text(QAccessible::Name);
            return name.isEmpty() ? CurrentText() : name;
        }
        case QAccessible::Value:
            return CurrentText();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(AText);
        }
    }

    // The drop-down list, then the line edit of an editable box, as Qt's own interface has them.
    int childCount() const override { return Box()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int AIndex) const override
    {
        if (AIndex == 0)
            return Box()->view() ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
        if (AIndex == 1 && Box()->isEditable())
            return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *AChild) const override
    {
        if (Box()->view() && AChild->object() == Box()->view())
            return 0;
        if (Box()->isEditable() && AChild->object() == Box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *focusChild() const override { return Box()->isEditable() ? child(1) : nullptr; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &AAction) override
    {
        if (AAction == showMenuAction() || AAction == pressAction()) {
            if (Box()->view() && Box()->view()->isVisible())
                Box()->hidePopup();
            else
                Box()->showPopup();
        }
    }

private:
    QString CurrentText() const { return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText(); }
};

QAccessibleInterface *ComboFactory(const QString &, QObject *AObject)
{
    if (auto *box = qobject_cast<QComboBox *>(AObject); box && AObject->isWidgetType())
        return new TComboAccessible(box);
    return nullptr;
}

// A window of its own that is neither a main window nor a dialog (the device window): Qt announces
// it as a mere filler; it is a window, named by its title.
class TWindowAccessible : public QAccessibleWidget
{
public:
    explicit TWindowAccessible(QWidget *AWindow) : QAccessibleWidget(AWindow, QAccessible::Window) {}

    QString text(QAccessible::Text AText) const override
    {
        if (AText == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(AText);
    }
};

QAccessibleInterface *WindowFactory(const QString &AClass, QObject *AObject)
{
    auto *w = AObject && AObject->isWidgetType() ? static_cast<QWidget *>(AObject) : nullptr;
    // Asked once per class of the object, most derived first: only the object's own class answers,
    // so that Qt's interfaces of its own window classes stay theirs.
    if (!w || AClass != QLatin1StringView(AObject->metaObject()->className()) || w->windowType() != Qt::Window ||
        qobject_cast<QMainWindow *>(w) || qobject_cast<QDialog *>(w))
        return nullptr;
    return new TWindowAccessible(w);
}

} // namespace

void InstallWindowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(WindowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void InstallComboBoxAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ComboFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
