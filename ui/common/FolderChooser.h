#pragma once
// Choosing a folder: the restore and settings pages ask through this interface; the program shows a real
// folder dialog, tests install a chooser that answers without one. The chosen path is returned whole (never
// cut to a buffer's size).
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

struct FolderRequest
{
    QString title;            // the chooser's window caption; none when empty
    QString initialFolder;    // the folder selected when the chooser opens; none when empty
    bool rejectLinks = false; // a symbolic link (or a path that does not exist) cannot be accepted
    bool newFolder = true;    // the chooser offers to make a new folder
};

class IFolderChooser
{
public:
    virtual ~IFolderChooser() = default;
    // The chosen folder, or nothing when the user cancelled. Runs modally on the user-interface thread.
    virtual std::optional<QString> ChooseFolder(QWidget* owner, const FolderRequest& request) = 0;
};

// The installed chooser; never null (the dialog chooser until another is installed).
IFolderChooser* GetFolderChooser();
// Installs a chooser (null restores the dialog chooser); returns the previous one.
IFolderChooser* SetFolderChooser(IFolderChooser* chooser);

// Whether a chooser may accept path: it exists and is a folder; with rejectLinks also not a symbolic link
// itself (the folders above it may be).
bool IsAcceptableFolder(const QString& path, bool rejectLinks);
// The deepest folder that exists along path: path itself when it is a folder, else the nearest folder above
// it (a path that runs through a file gives the folder that holds the file); empty when none is.
QString DeepestExistingFolder(const QString& path);

// The dialog chooser: a folder dialog that shows folders only and never resolves links; it offers a new
// folder only when asked; its accept button is enabled exactly while the folder typed or selected can be
// accepted. It is sized as the program's other dialogs: FolderDialogSize() within the screen. Its places show
// their entries whole up to a third of its width, and its folder list never scrolls sideways.
class DialogFolderChooser : public IFolderChooser
{
public:
    std::optional<QString> ChooseFolder(QWidget* owner, const FolderRequest& request) override;
};

// The dialog chooser's size before it is fitted to the screen: 720 x 440 at 96 DPI, scaled with the
// display's.
QSize FolderDialogSize();
// Makes the dialog chooser's dialog for a request and hands it to use, before it is shown (the gallery draws
// it).
void WithFolderDialog(QWidget* owner, const FolderRequest& request,
                      const std::function<void(QFileDialog&)>& use);
