#pragma once
// A temporary folder for one test, removed afterwards, with helpers to write files into it.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempFolder
{
public:
    TempFolder();
    QString Path() const { return m_dir.path(); }
    // path relative to the folder; parent folders are created.
    QString FilePath(const QString& relative) const;
    QString Write(const QString& relative, const QByteArray& data) const;
    QByteArray Read(const QString& relative) const;
    bool Exists(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

// Copies a folder with all it holds to target (made, with its parents), without starting a program: a test
// process with threads may not fork under the thread sanitizer. False when anything could not be copied,
// including a file that is already there.
bool CopyFolder(const QString& source, const QString& target);
