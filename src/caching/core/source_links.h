// Links met in the source of a copy. A link that the listing met is
// followed, as the copy follows links; but when the program runs as root
// (effective user id 0), only a link that root owns, or whose owner also
// owns what it names, is: a user who may put links into the source cannot
// have root copy what only root may read into a place the user reads.
//
// The rule is applied where the target is opened: the link is looked at
// through the folder held open, and what it names is judged before it is
// opened for reading, so a link put in its place meanwhile is the one
// judged, and nothing is read or opened for reading that the rule refuses.
#pragma once

namespace folio::caching {

// Opens what `name` in the folder open at `dir` names, following a link
// there, with `flags` (O_NOFOLLOW among them is ignored). -1 with errno set
// when it cannot be opened; EACCES when the rule above refuses the link.
int open_following_link(int dir, const char* name, int flags);

}  // namespace folio::caching
