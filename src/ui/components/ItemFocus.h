#pragma once

#include <QString>
#include <initializer_list>

class QAbstractItemView;
class QPainter;
class QRectF;

namespace tessary {

// What the lists with painted items share for the keyboard and for screen
// readers: the ring around the item that has the keyboard (the views draw it
// themselves, since an item is no widget the window-wide ring could follow)
// and the text an item is read out with.
namespace ItemFocus {

// Makes the view reachable by Tab and leaves its outline to the view's own
// item ring.
void setUp(QAbstractItemView* view);
// True when the view has the keyboard, reached by it, and should draw its
// current item's ring.
bool showsRing(const QAbstractItemView* view);
void paintRing(QPainter& painter, const QRectF& rect, double radius);

// The parts of an item's spoken text joined as a list, e.g. "a.jpg, 1 MB,
// selected".
QString accessibleText(std::initializer_list<QString> parts);
QString selectionText(bool selected);

}  // namespace ItemFocus
}  // namespace tessary
