#include "ui/ComboAccessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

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

} // namespace

void InstallComboBoxAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ComboFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
