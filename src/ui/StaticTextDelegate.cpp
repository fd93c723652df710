/*
 * Paints an item with the style's normal item drawing, then writes the item's vrStaticText after
 * its display text in the placeholder colour, or the highlighted-text colour when selected.
 * sizeHint widens the base size by Gap plus the extra text's width, so the extra text fits when
 * the view sizes the item from it.
 */
#include "ui/StaticTextDelegate.h"

#include "ui/ViewRoles.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

void TStaticTextDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    QStyleOptionViewItem opt(AOption);
    initStyleOption(&opt, AIndex);
    // An empty vrStaticText leaves the item exactly as the style drew it.
    const QString extra = AIndex.data(vrStaticText).toString();
    const QWidget *widget = AOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, widget);
    if (extra.isEmpty())
        return;

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int used = opt.fontMetrics.horizontalAdvance(opt.text);
    // The extra text starts Gap pixels after the measured display text, clamped to the text
    // rectangle; e.g. a 200-pixel rectangle with 190 pixels of text gives an offset of min(196,
    // 200) = 196 and only 4 pixels left.
    QRect rest = textRect.adjusted(std::min(used + Gap, textRect.width()), 0, 0, 0);
    if (rest.width() <= 0)
        return;
    // The font and pen changes below are undone by restore so they do not carry over to the next
    // item painted.
    APainter->save();
    // The static text keeps the view's normal font: the bold of group nodes is for the name only.
    APainter->setFont(AOption.font);
    const bool selected = opt.state & QStyle::State_Selected;
    APainter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    APainter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, extra);
    APainter->restore();
}

QSize TStaticTextDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    const QString extra = AIndex.data(vrStaticText).toString();
    if (!extra.isEmpty())
        size.rwidth() += Gap + AOption.fontMetrics.horizontalAdvance(extra);
    return size;
}
