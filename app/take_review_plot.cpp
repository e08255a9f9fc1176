/*
 * Draws a take's timing on a scale worked out once, in the constructor, from the furthest point or
 * limit of either hand. PlaceOf turns seconds and milliseconds into widget coordinates from the
 * current size, so a resized plot needs no other update. Painting goes from the frame and labels
 * through the limits to the points, which therefore lie on top.
 */
#include "app/take_review_plot.h"

#include "app/roll_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMargin = 36;
constexpr double kPointRadius = 2.5;

void PaintLimits(QPainter& painter, const CTakeReviewPlot& plot, const HandReview& hand, int side) {
    // Each point's limit holds until the next point's.
    for (size_t i = 0; i + 1 < hand.points.size(); ++i) {
        // The line stays level at this point's limit, so a change shows as a step. The last point
        // starts no line, and a hand with a single point has none.
        const ReviewPoint& here = hand.points[i];
        const ReviewPoint& next = hand.points[i + 1];
        painter.drawLine(plot.PlaceOf(here.songSeconds, side * here.limitMs),
                         plot.PlaceOf(next.songSeconds, side * here.limitMs));
    }
}

} // namespace

// The review is kept by reference and must live as long as the plot paints. Points added to it
// later would not widen the scale.
CTakeReviewPlot::CTakeReviewPlot(QWidget* parent, const TakeReview& review)
    : QWidget(parent), review_(review) {
    for (const HandReview* hand : {&review.right, &review.left}) {
        for (const ReviewPoint& point : hand->points) {
            lastSeconds_ = std::max(lastSeconds_, point.songSeconds);
            reachMs_ = std::max({reachMs_, std::fabs(point.offsetMs), point.limitMs});
        }
    }
    // A tenth of headroom keeps the furthest point off the frame: a largest value of 200 gives a
    // reach of 220, and the starting 50 gives 55.
    reachMs_ *= 1.1;
    setAccessibleName(QStringLiteral("Early and late against song time"));
}

QRectF CTakeReviewPlot::PlotArea() const {
    return QRectF(kMargin, 8, width() - kMargin - 8, height() - 8 - kMargin / 2);
}

QPointF CTakeReviewPlot::PlaceOf(double songSeconds, double offsetMs) const {
    const QRectF area = PlotArea();
    // Widget y grows downwards, so the offset is subtracted: with a reach of 220, +220 lands on
    // the top edge and -110 halfway from the centre to the bottom. Both divisors start above zero
    // and only grow, so a review without points can be drawn too.
    return QPointF(area.left() + songSeconds / lastSeconds_ * area.width(),
                   area.center().y() - offsetMs / reachMs_ * area.height() / 2);
}

void CTakeReviewPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF area = PlotArea();
    painter.setPen(QColor(180, 180, 180));
    painter.drawRect(area);
    // Late above the zero line, early below it.
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawLine(PlaceOf(0, 0), PlaceOf(lastSeconds_, 0));
    painter.setPen(palette().color(QPalette::WindowText));
    const int reach = int(std::lround(reachMs_));
    painter.drawText(QRectF(0, area.top(), kMargin - 4, 14), Qt::AlignRight,
                     QStringLiteral("+%1").arg(reach));
    painter.drawText(QRectF(0, area.center().y() - 7, kMargin - 4, 14), Qt::AlignRight,
                     QStringLiteral("0"));
    painter.drawText(QRectF(0, area.bottom() - 14, kMargin - 4, 14), Qt::AlignRight,
                     QStringLiteral("-%1").arg(reach));
    painter.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 14), Qt::AlignLeft,
                     QStringLiteral("ms, late up; song time %1 s").arg(std::lround(lastSeconds_)));
    painter.setPen(QPen(RollPainter::BracketColour(), 1, Qt::DashLine));
    for (const HandReview* hand : {&review_.right, &review_.left}) {
        PaintLimits(painter, *this, *hand, 1);
        // The limit is a distance, so the same values are mirrored below the zero line.
        PaintLimits(painter, *this, *hand, -1);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The left hand comes second, so its points cover the right hand's where they meet.
    for (const auto& [hand, part] : {std::pair{&review_.right, RollPart::Right},
                                     std::pair{&review_.left, RollPart::Left}}) {
        painter.setBrush(RollPainter::HandColour(part));
        for (const ReviewPoint& point : hand->points)
            painter.drawEllipse(PlaceOf(point.songSeconds, point.offsetMs), kPointRadius,
                                kPointRadius);
    }
}
