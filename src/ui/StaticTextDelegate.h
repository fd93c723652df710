#pragma once

#include <QStyledItemDelegate>

// Draws an item as usual, then its vrStaticText after the display text, in a muted colour.
class TStaticTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

private:
    static constexpr int Gap = 6;
};
