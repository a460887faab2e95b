// What a view does besides showing a document: printing a page range on the default printer,
// the "GoToPage" and read-aloud menu commands, and showing the document on the desktop's
// display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::acrobat {

class Application;
class Document;
struct View;

// Registers "GoToPage" (the "Go To Page" dialog: the page number, counted from 1, in its
// edit, a "RichEdit20W" when the installed version is above 5, else an "Edit"),
// "ADBE:ReadAloudStart" (reads the page shown) and "ADBE:ReadAloudToEnd" (reads from the page
// shown to the end).
void AddViewCommands(Application& app);

// Prints pages `first` to `last` (indexes) of the view's document on the default printer, as
// one job named after the view. A range reaching past the document is cut to it; a range
// with nothing left (reversed, or beyond the last page) prints nothing and gives false.
// Raises when the job cannot start (no default printer...).
bool PrintViewPages(View& view, int32_t first, int32_t last);

// Shows the view's document in the desktop's PDF viewer on the page of the view, when there
// is a display ($DISPLAY or $WAYLAND_DISPLAY) and [acrobat] viewer is not "none". The viewer
// is [acrobat] viewer (a command whose {file} and {page} are replaced), else the first known
// one found on PATH, else xdg-open. A viewer started for an earlier page is ended first.
void Display(View& view);
void StopDisplay(View& view);
// Ends a reading of the view that is still going on.
void StopReading(View& view);

}  // namespace plat::acrobat
