#pragma once

#include <QStyledItemDelegate>

// Draws a status node: its marks (the model's MarksRole) left of the text, then the text 2 pixels
// after the last mark, on one line, vertically centred.
class TStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

    // Draws one mark (TStatusMark) into ARect.
    static void DrawMark(QPainter *APainter, const QRect &ARect, int AMark);
    static constexpr int MarkSize = 14;
    static constexpr int MarkGap = 2;
};
