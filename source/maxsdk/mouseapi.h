// Interactive creation: the host feeds mouse events to an object's creation
// callback until the callback finishes or aborts.
#pragma once

#include "box3.h"
#include "geom.h"
#include "win32.h"

class ViewExp;

// Mouse messages.
#define MOUSE_ABORT 0
#define MOUSE_POINT 1 // a button press or release
#define MOUSE_MOVE 2  // a move with a button down
#define MOUSE_DBLCLICK 3
#define MOUSE_INIT 4
#define MOUSE_UNINIT 5
#define MOUSE_FREEMOVE 6 // a move without a button

// Results of a creation step.
#define CREATE_CONTINUE 1
#define CREATE_STOP 0
#define CREATE_ABORT (-1)

class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    // One mouse event: `point` counts the points of the creation from 0, `m`
    // is the cursor in window pixels, `mat` the new node's transform
    // relative to the construction plane (in and out).
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
    virtual int override(int mode) { return mode; }
    virtual BOOL StartNewCreation() { return TRUE; }
    virtual BOOL TolerateOrthoMode() { return FALSE; }
};
