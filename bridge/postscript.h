// postscript.h - the documents of a fax file as PostScript for the fax
// server: code page 437 text on A4 pages in Courier, umlauts as Latin
// letters, Greek and mathematical signs from the Symbol font, box and block
// characters drawn as lines and areas.  A page mark line (one whose last
// character is 249) and a form feed end the page; a document ends at its
// end mark (Ctrl-Z).  Each part of a collected file starts a new page.
#pragma once

#include <string>
#include <vector>

#include "bridge/faxfile.h"

namespace bridge {

inline constexpr int kColumns = 80;       // longer lines go on in the next line
inline constexpr int kLinesPerPage = 66;  // a page full of lines goes on on the next page

// The prolog and the glyph table made now: a process that forks a runner
// per file makes them once instead of in every runner.
void PreparePostScript();

// The whole PostScript document; pages receives the number of pages (0 when
// the documents hold no line at all).
std::string PostScriptOf(const std::string& bytes, const std::vector<FaxPart>& parts, int& pages);

}  // namespace bridge
