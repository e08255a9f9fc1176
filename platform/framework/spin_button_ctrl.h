#pragma once

// An up-down control: two arrow buttons that move a position within a range,
// shown in a buddy edit box. Every move is reported to the form as a
// vertical-scroll notification; setting the position from code is not.

#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace framework {

inline constexpr unsigned SB_THUMBPOSITION = 4;

class CSpinButtonCtrl : public QWidget {
public:
    CSpinButtonCtrl(unsigned style, QWidget* parent);

    void SetRange(int lower, int upper);
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return buddy_; }
    // The control whose buddy the edit box is; null for none.
    static CSpinButtonCtrl* OfBuddy(const QLineEdit* edit);
    // Clamped to the range; returns the previous position.
    int SetPos(int position);
    int GetPos() const { return position_; }
    // Takes the buddy's number as the position (clamped to the range); text
    // that is no number gives way to the position. True when it changed.
    bool TakeBuddyValue();
    // To a position (clamped to the range) as the arrows go: reported.
    void MoveTo(int position);

    // Called with (SB_THUMBPOSITION, position) after every move.
    std::function<void(unsigned code, int position)> onScroll;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(int delta);
    void ShowInBuddy();

    unsigned style_;
    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
    QLineEdit* buddy_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace framework
