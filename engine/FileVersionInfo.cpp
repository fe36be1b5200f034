#include "engine/FileVersionInfo.h"

#include "engine/VersionResource.h"

#include <QtEndian>

int CFileVersionInfo::Create(const QString& path)
{
    if (path.isNull())
        return 0;
    Reset();
    return Finish(ReadFixedInfo(path) != 0 && ReadTranslation());
}

int CFileVersionInfo::CreateFromData(QByteArray versionData)
{
    Reset();
    return Finish(ReadFixedInfo(std::move(versionData)) != 0 && ReadTranslation());
}

int CFileVersionInfo::Finish(bool read)
{
    if (!read)
        Reset();
    return m_valid;
}

void CFileVersionInfo::Reset()
{
    m_versionData = QByteArray();
    m_fixedInfo = versionres::FixedFileInfo();
    m_translations = -1;
    m_translationCount = 0;
    m_valid = 0;
}

int CFileVersionInfo::ReadFixedInfo(const QString& path)
{
    std::optional<QByteArray> data = versionres::ReadFromFile(path);
    if (!data)
        return m_valid;
    return ReadFixedInfo(std::move(*data));
}

int CFileVersionInfo::ReadFixedInfo(QByteArray versionData)
{
    if (versionData.isEmpty())
        return m_valid;
    m_versionData = std::move(versionData);
    const std::optional<versionres::Value> root = versionres::Query(m_versionData, u"\\");
    // A root value shorter than the fixed information is a broken block, not a short copy.
    if (!root || root->size < versionres::kFixedInfoSize)
        return m_valid;

    const char* at = m_versionData.constData() + root->offset;
    quint32* fields[] = {
        &m_fixedInfo.signature,     &m_fixedInfo.structVersion,    &m_fixedInfo.fileVersionMS,
        &m_fixedInfo.fileVersionLS, &m_fixedInfo.productVersionMS, &m_fixedInfo.productVersionLS,
        &m_fixedInfo.fileFlagsMask, &m_fixedInfo.fileFlags,        &m_fixedInfo.fileOS,
        &m_fixedInfo.fileType,      &m_fixedInfo.fileSubtype,      &m_fixedInfo.fileDateMS,
        &m_fixedInfo.fileDateLS,
    };
    static_assert(sizeof fields / sizeof fields[0] * 4 == versionres::kFixedInfoSize);
    for (quint32* field : fields)
    {
        *field = qFromLittleEndian<quint32>(at);
        at += 4;
    }
    m_valid = m_fixedInfo.signature == versionres::kFixedInfoSignature ? 1 : 0;
    return m_valid;
}

bool CFileVersionInfo::ReadTranslation()
{
    const std::optional<versionres::Value> value =
        versionres::Query(m_versionData, u"\\VarFileInfo\\Translation");
    if (!value)
        return false;
    m_translations = value->offset;
    m_translationCount = static_cast<int>(value->size / 4);
    return true;
}

quint32 CFileVersionInfo::Translation(int index) const
{
    if (m_translations < 0 || index < 0 || index >= m_translationCount)
        return 0;
    return qFromLittleEndian<quint32>(m_versionData.constData() + m_translations + qsizetype{index} * 4);
}

QString CFileVersionInfo::GetProductVersionString() const
{
    const quint32 ms = m_fixedInfo.productVersionMS;
    const quint32 ls = m_fixedInfo.productVersionLS;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(static_cast<quint16>(ms >> 16))
        .arg(static_cast<quint16>(ms & 0xFFFF))
        .arg(static_cast<quint16>(ls >> 16))
        .arg(static_cast<quint16>(ls & 0xFFFF));
}
