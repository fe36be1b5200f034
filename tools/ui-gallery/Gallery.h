#pragma once
// The user-interface gallery: every control of the program drawn in its states into pictures, so that a
// reviewer can look at them side by side. Rendering needs a QApplication and runs on its thread; the
// controls are drawn offscreen and never shown.
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class CDataStore;

namespace gallery
{
// What widget->grab() gives, as an image: the widget is drawn in bands of rows, so that no fill is large
// enough for Qt to hand it to its pool of threads (whose locking the thread sanitizer cannot see).
QImage GrabInBands(QWidget& widget);

// The sizes the main window gives its parts at the display's DPI, so that every page and bar is drawn as the
// window shows it: a page fills the page pane; a page of the home view's tab window fills its page area.
QSize PagePaneSize();
QSize HomeTabPageSize();

// Makes the store's devices those of a first scan the driver service did not answer: no offers, no ignore
// marks, no scan time, and not checked.
void MakeUnchecked(CDataStore& store);

// One picture of the gallery.
struct Item
{
    QString section;  // heading of the index page
    QString fileName; // "button-type1-hot.png"
    QString caption;  // what the picture shows
    std::function<QImage()> render;
};

// Every picture of the gallery, in the order of the index page. Nothing is drawn until an item's render
// function is called.
std::vector<Item> Items();

// The index page: every item as a captioned picture, grouped by section.
QString IndexHtml(const std::vector<Item>& items);

// Renders every item into folder (created when missing) as a PNG file of its name and writes index.html
// beside them. False, with the reason in error, when the folder cannot be created or a file cannot be
// written, or when an item draws nothing.
bool WriteGallery(const QString& folder, QString* error = nullptr);
} // namespace gallery
