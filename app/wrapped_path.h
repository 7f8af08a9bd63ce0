// Paths as XScreenSaver hands them back. When it saves its settings it wraps long
// `programs:` lines at whitespace, quoted paths included: the whitespace at the break
// (a run of spaces and tabs) becomes padding, a backslash-newline and the next line's
// indent of tabs and spaces. Reading the file back joins the lines but keeps the padding
// and the indent, so a folder saved as "My GIFs" comes back as "My\t      \t\t\t\t  GIFs".
#pragma once

#include <string>

namespace umbrex {

// The path the user chose, for one XScreenSaver may have folded. A path that exists, or
// holds no run of whitespace with a tab in it, is given back as it is. Otherwise each
// such run, component by component, stands for the whitespace it replaced: one space
// when that names an entry, else the one entry of the folder whose name has any run of
// spaces and tabs there. When no entry matches, or several do, the path is given back
// as it is, so that the user is told of the path they gave.
std::string UnfoldWrappedPath(const std::string& path);

}  // namespace umbrex
