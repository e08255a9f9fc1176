#pragma once

// Play > Take Review: the last take's figures for each hand, and the plot of
// how early or late each note was played.

#include "app/take_review.h"

#include <QDialog>

class QLabel;
class CTakeReviewPlot;

class CTakeReviewDlg : public QDialog {
public:
    CTakeReviewDlg(QWidget* parent, TakeReview review);

    QString HandText(bool right) const;
    const CTakeReviewPlot* Plot() const { return plot_; }

private:
    TakeReview review_;
    QLabel* right_;
    QLabel* left_;
    CTakeReviewPlot* plot_;
};
