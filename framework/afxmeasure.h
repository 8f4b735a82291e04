// What a message box has room for on the screen it is shown on, measured at
// the resolution it is shown at (framework/afxwin.h, AfxMeasureMessageBox),
// in that screen's pixels. Plain numbers, so that what is made of them can
// be worked out and tested anywhere.
#pragma once

struct CMessageMeasures {
  int workWidth, workHeight;  // the work area of the monitor the box appears on
  int lineHeight;             // one line of the message font
  int columnWidth;            // one column: half a Chinese character, or an
                              // average character if that is wider
  int captionHeight;          // the caption and the window's frame above and below
  int iconWidth;              // the box's icon
};
