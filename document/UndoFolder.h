// The folders that hold a document's undo steps: where they go, and how they are removed.
// Every removal here works on what the folder's name holds itself, never on what a link
// there points at: a folder is removed only when it is a real folder of this user, on the
// same file system as its parent, holding nothing but the files a document writes.
#pragma once

#include <QString>

namespace tessaly {

// Undo folders are "tessaly-undo-" and a unique ending; inside, the lock file held by the
// document that uses the folder, the step files "_N_a" and "_N_b", the loaded sound's samples
// "source", and the part files an interrupted step write leaves (".NAME.XXXXXX").
extern const QString kUndoPrefix;
extern const QString kUndoLockName;
extern const QString kSourceFileName;
// The samples of a Load not yet taken (named as a part file of the source's).
extern const QString kLoadedSourceName;

// Whether a document writes files of this name into its undo folder.
bool IsUndoFileName(const QString& sName);

// The user's cache folder (unless bNotTheCache: an undo folder could not be made in it, as in a
// read-only one); where it cannot be made, a folder of the user's own in the temporary folder
// ("tessaly-UID", mode 0700), never the shared folder itself. Empty, with the reason in
// sProblem, when that folder exists but is not private (a link, another user's, open to
// others) or cannot be made.
QString DefaultUndoParent(QString& sProblem, bool bNotTheCache = false);

// Folders of documents that ended without removing theirs (killed, crashed): their lock file
// names a process that no longer runs, or they have none and are older than a document's
// start. Links, other users' folders, mount points and folders holding anything else stay.
void RemoveStaleUndoFolders(const QString& sParent);

// Removes the folder with the document's files in it; false, the folder left whole, when it is
// not a real folder of this user or holds anything else.
bool DeleteUndoFolder(const QString& sFolder);

} // namespace tessaly
