// The host's animation switches. While animate mode is on (and not
// suspended), setting an animatable parameter makes a key at the time given.
#pragma once

#include "win32.h"

void AnimateOn();
void AnimateOff();
// Non-zero when animate mode is on and not suspended.
BOOL Animating();
// Suspends animate mode until the matching ResumeAnimate, which restores the
// mode as it was at the suspension; suspensions nest.
void SuspendAnimate();
void ResumeAnimate();

namespace standin {
// Back to the start state: animate mode off, nothing suspended.
void ResetAnimate();
int AnimateSuspendDepth();
} // namespace standin
