/*
 * Lays out a finished review as two lines of text above a plot, which takes the spare height when
 * the dialog grows. The texts are made once, in the constructor.
 */
#include "app/take_review_dlg.h"

#include "app/take_review_plot.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CTakeReviewDlg::CTakeReviewDlg(QWidget* parent, TakeReview review)
    : QDialog(parent), review_(std::move(review)) {
    setWindowTitle(QStringLiteral("Take Review"));
    auto* layout = new QVBoxLayout(this);
    right_ = new QLabel(QString::fromStdString(HandReviewLine("Right", review_.right)), this);
    left_ = new QLabel(QString::fromStdString(HandReviewLine("Left", review_.left)), this);
    // The plot keeps a reference, so it gets the member; the parameter has been moved from.
    plot_ = new CTakeReviewPlot(this, review_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(right_);
    layout->addWidget(left_);
    layout->addWidget(plot_, 1);
    layout->addWidget(buttons);
}

QString CTakeReviewDlg::HandText(bool right) const {
    return (right ? right_ : left_)->text();
}
