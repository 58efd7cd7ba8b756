// Animate mode and its suspension. Each suspension saves the animate mode
// and its resumption restores it, so switching animate mode off inside a
// suspension lasts only until the matching ResumeAnimate.
#include <vector>

#include "animate.h"

namespace {
bool animateOn = false;
std::vector<bool> saved; // animate mode at each open suspension
} // namespace

void AnimateOn() {
    animateOn = true;
}

void AnimateOff() {
    animateOn = false;
}

BOOL Animating() {
    return animateOn && saved.empty() ? TRUE : FALSE;
}

void SuspendAnimate() {
    saved.push_back(animateOn);
}

void ResumeAnimate() {
    if (saved.empty())
        return;
    animateOn = saved.back();
    saved.pop_back();
}

namespace standin {

void ResetAnimate() {
    animateOn = false;
    saved.clear();
}

int AnimateSuspendDepth() {
    return static_cast<int>(saved.size());
}

} // namespace standin
