/*
 * Paints status-tree items. The style draws background, selection and focus with the text blanked,
 * then each value in the model's MarksRole list is drawn left to right as a small vector icon, and
 * the saved text is drawn elided after the last mark. DrawMark maps each mark value to one icon
 * and draws nothing for unknown values. sizeHint adds the marks' width to the base hint and raises
 * the height so a mark fits.
 */
#include "ui/StatusDelegate.h"

#include "ui/StatusModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// Rounded square in AFill with a darker outline, and a white bold letter sized to three quarters
// of the height; a 12-pixel-high rectangle gives a 9-pixel font.
void DrawBadge(QPainter *APainter, const QRectF &ARect, const QColor &AFill, const QString &ALetter)
{
    APainter->setPen(AFill.darker(140));
    APainter->setBrush(AFill);
    APainter->drawRoundedRect(ARect, 2, 2);
    QFont f = APainter->font();
    f.setBold(true);
    f.setPixelSize(int(ARect.height() * 0.75));
    APainter->setFont(f);
    APainter->setPen(Qt::white);
    APainter->drawText(ARect, Qt::AlignCenter, ALetter);
}

} // namespace

void TStatusDelegate::DrawMark(QPainter *APainter, const QRect &ARect, int AMark)
{
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel on each side, so a 14×14 cell is drawn as a 12×12 shape and the
    // antialiased strokes do not touch the cell edge.
    const QRectF r = QRectF(ARect).adjusted(1, 1, -1, -1);
    const QPointF c = r.center();
    switch (AMark) {
    case smFailed:
        APainter->setPen(Qt::NoPen);
        APainter->setBrush(QColor(200, 30, 30));
        APainter->drawEllipse(r);
        APainter->setPen(QPen(Qt::white, 2));
        // Two diagonals 4 pixels in from the disc's corners form a white cross.
        APainter->drawLine(QPointF(r.left() + 4, r.top() + 4), QPointF(r.right() - 4, r.bottom() - 4));
        APainter->drawLine(QPointF(r.right() - 4, r.top() + 4), QPointF(r.left() + 4, r.bottom() - 4));
        break;
    case smDone:
        APainter->setPen(Qt::NoPen);
        APainter->setBrush(QColor(30, 150, 50));
        APainter->drawEllipse(r);
        APainter->setPen(QPen(Qt::white, 2));
        // The check runs from the left edge at mid-height down to just left of centre near the
        // bottom, then up to the top-right corner.
        APainter->drawPolyline(QList<QPointF>{QPointF(r.left() + 3, c.y()), QPointF(c.x() - 1, r.bottom() - 3),
                                              QPointF(r.right() - 3, r.top() + 3)});
        break;
    case smNeutral:
        APainter->setPen(QColor(120, 120, 120));
        APainter->setBrush(QColor(210, 210, 210));
        APainter->drawEllipse(r);
        break;
    case smFatal: {
        APainter->setPen(Qt::NoPen);
        APainter->setBrush(QColor(140, 0, 0));
        APainter->drawRect(r);
        APainter->setPen(QPen(Qt::white, 2));
        // Exclamation mark: a vertical stroke ending 5 pixels above the bottom, with a dot 2.5
        // pixels above the bottom.
        APainter->drawLine(QPointF(c.x(), r.top() + 3), QPointF(c.x(), r.bottom() - 5));
        APainter->drawPoint(QPointF(c.x(), r.bottom() - 2.5));
        break;
    }
    case smWarning: {
        // Triangle with its apex at the top centre and its base along the bottom of the inset
        // rectangle.
        QPainterPath tri;
        tri.moveTo(c.x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        APainter->setPen(QColor(150, 110, 0));
        APainter->setBrush(QColor(250, 200, 30));
        APainter->drawPath(tri);
        APainter->setPen(QPen(Qt::black, 1.5));
        APainter->drawLine(QPointF(c.x(), r.top() + 4), QPointF(c.x(), r.bottom() - 4));
        APainter->drawPoint(QPointF(c.x(), r.bottom() - 2));
        break;
    }
    case smTaskDefaults:
        DrawBadge(APainter, r, QColor(60, 100, 180), u"D"_s);
        break;
    case smTaskEvent:
        DrawBadge(APainter, r, QColor(130, 60, 170), u"E"_s);
        break;
    // Any other value draws nothing; restore still runs, so the painter state is unchanged.
    default:
        break;
    }
    APainter->restore();
}

void TStatusDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QStyleOptionViewItem opt = AOption;
    initStyleOption(&opt, AIndex);
    const QList<int> marks = AIndex.data(TStatusModel::MarksRole).value<QList<int>>();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // Background and selection first, then the marks, then the text beside them.
    const QString text = opt.text;
    // The text is cleared so the style does not draw it under the marks; the saved copy is drawn
    // later, after them.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, widget);

    QRect r = opt.rect;
    // Each mark advances x by MarkSize + MarkGap = 16; two marks sit at left+2 and left+18, and
    // the text starts at left+34. Each mark is centred vertically by (height − 14) / 2.
    int x = r.left() + MarkGap;
    for (int mark : marks) {
        DrawMark(APainter, QRect(x, r.top() + (r.height() - MarkSize) / 2, MarkSize, MarkSize), mark);
        x += MarkSize + MarkGap;
    }
    // Width is clamped at zero for when the marks run past the right edge of the cell.
    const QRect textRect(x, r.top(), std::max(0, r.right() - x), r.height());
    APainter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    QColor color = selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text);
    const QVariant fg = AIndex.data(Qt::ForegroundRole);
    // The model's foreground colour, for example grey for disabled nodes, applies only to
    // unselected rows, so selected text keeps the highlight contrast.
    if (!selected && fg.canConvert<QColor>())
        color = fg.value<QColor>();
    APainter->setPen(color);
    APainter->setFont(opt.font);
    APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    APainter->restore();
}

QSize TStatusDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    const int marks = int(AIndex.data(TStatusModel::MarksRole).value<QList<int>>().size());
    // Three marks add 3 × 16 + 2 = 50 pixels. The height is at least 18, leaving 2 pixels above
    // and below a 14-pixel mark.
    size.rwidth() += marks * (MarkSize + MarkGap) + MarkGap;
    size.setHeight(std::max(size.height(), MarkSize + 4));
    return size;
}
