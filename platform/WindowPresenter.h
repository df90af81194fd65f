// WindowPresenter: the hand-over of finished frames from the frame loop to the window thread.
//
// Provides: SubmitFrame (KitDisplay::Flip's side: the 240 x 320 RGB565 frame is compared with
// the last one and, when it differs, copied under a lock and the window thread is woken),
// TakeNewFrame (the window thread's side: the frame to show and which of its rows changed since
// the last take), the last frame for screenshots, and counts of submitted and of changed frames.
// No allocation: the frame copies live in fixed buffers.
//
// The handshake: the loop thread writes the frame and ORs the changed rows into the pending set
// under the lock, then wakes the window thread; the window thread copies the frame and the set
// out and clears the set under the same lock. A frame identical to the last one wakes nobody,
// so a still picture costs the window thread nothing, while the loop's pacing and its Flip
// count stay as they are.
#pragma once

#include <cstdint>

namespace WindowPresenter {

constexpr int32_t kFrameWidth = 240;
constexpr int32_t kFrameHeight = 320;
constexpr int32_t kFramePixels = kFrameWidth * kFrameHeight;

// The rows of a frame that differ from the frame shown before it.
struct ChangedRows {
    uint8_t changed[kFrameHeight] = {};  // nonzero: the row differs
    int32_t count = 0;                   // how many rows differ
};

// Marks every row changed (a first frame, or a window that must be painted whole).
void MarkAllRows(ChangedRows* rows);

// Copies a finished frame (`pitch` pixels from one row to the next) and wakes the window
// thread, unless it is byte for byte the frame submitted before it.
void SubmitFrame(const uint16_t* pixels, int32_t pitch);
// Window thread: when a changed frame arrived since the last take, copies it into `out`, the
// rows that changed since the last take into `rows`, and returns true.
bool TakeNewFrame(uint16_t* out, ChangedRows* rows);
// The last submitted frame; false when none was submitted since the last Reset.
bool CopyLastFrame(uint16_t* out);
// Writes the last submitted frame as a 240 x 320 PNG file; false when there is none or the file
// cannot be written.
bool SaveLastFramePng(const char* path);
// Frames submitted (flipped) since the last Reset, changed or not.
uint32_t SubmittedCount();
// Submitted frames that differed from the one before them, since the last Reset.
uint32_t ChangedCount();
// Forgets the last frame (a new window starts black).
void Reset();

}  // namespace WindowPresenter
