#pragma once

// What assistive technology sees of an up-down control and its buddy edit
// box: one spin box, the buddy, with the control's position as its value and
// range, named by its label; the arrow buttons are no controls of their own.

namespace framework {

// Installs the accessibility factory; once per process is enough, more
// changes nothing. Before the buddy exists: an interface made for it before
// stays as it was made.
void InstallSpinAccessibility();

} // namespace framework
