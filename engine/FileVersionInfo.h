#pragma once
// The version resource of a file: its fixed information (file and product version) and its translation
// array. The program reads its own executable's to learn its product version.
#include "engine/VersionLayout.h"

#include <QByteArray>
#include <QString>

class CFileVersionInfo
{
public:
    CFileVersionInfo() = default;
    virtual ~CFileVersionInfo() = default;
    CFileVersionInfo(const CFileVersionInfo&) = delete;
    CFileVersionInfo& operator=(const CFileVersionInfo&) = delete;

    // Reads the version resource of the executable at path (the program's own:
    // versionres::RunningModulePath() or "/proc/self/exe"). Returns 1 when it has fixed information with the
    // right signature and a translation array; otherwise 0, and the object is empty. A null path returns 0
    // and changes nothing.
    int Create(const QString& path);
    // The same for a version block already read (the bytes the file's version section holds).
    int CreateFromData(QByteArray versionData);

    // "major.minor.patch.tweak" of the product version, each part an unsigned 16-bit number; "0.0.0.0"
    // when nothing was read.
    QString GetProductVersionString() const;

    // Zeroed unless the last Create succeeded.
    const versionres::FixedFileInfo& FixedInfo() const { return m_fixedInfo; }
    bool IsValid() const { return m_valid != 0; }
    int TranslationCount() const { return m_translationCount; }
    // The index-th translation: language in the low 16 bits, code page in the high 16 bits; 0 beyond the
    // count.
    quint32 Translation(int index) const;

    // The steps of Create.
    // Frees the version data and zeroes everything.
    void Reset();
    // Reads the file's version data and copies the fixed information; returns the valid flag (set when the
    // signature is right). A file without a version resource ends here with the flag 0.
    int ReadFixedInfo(const QString& path);
    int ReadFixedInfo(QByteArray versionData);
    // Finds the translation array in the version data; false when there is none.
    bool ReadTranslation();

private:
    int Finish(bool read);

    versionres::FixedFileInfo m_fixedInfo;
    QByteArray m_versionData;
    qsizetype m_translations = -1; // offset of the translation array in the version data
    int m_translationCount = 0;
    int m_valid = 0;
};
