#pragma once

// How early or late each played note was, against song time: a point per
// note in its hand's colour, the zero line, and the allowed time shift before
// and after as lines.

#include "app/take_review.h"

#include <QWidget>

class CTakeReviewPlot : public QWidget {
public:
    CTakeReviewPlot(QWidget* parent, const TakeReview& review);

    QSize sizeHint() const override { return QSize(520, 240); }
    // Where a point of the plot lies, for whoever checks the drawing.
    QPointF PlaceOf(double songSeconds, double offsetMs) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF PlotArea() const;

    const TakeReview& review_;
    double lastSeconds_ = 1;
    double reachMs_ = 50; // the plot runs from -reach to +reach
};
