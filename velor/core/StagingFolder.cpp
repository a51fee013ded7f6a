/*
 * Creates a uniquely named folder in the destination's parent, so publishing is a rename within
 * one directory. m_path stays empty when creation fails, which makes publish() refuse and leaves
 * the destructor nothing to remove.
 */
#include "core/StagingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

#include <sys/stat.h>

StagingFolder::StagingFolder(const QString &destination, const QString &prefix) : m_destination(destination)
{
    const QString path = QFileInfo(destination).dir().filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        m_path = path;
}

StagingFolder::~StagingFolder()
{
    if (!m_published && !m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool StagingFolder::publish()
{
    if (m_path.isEmpty() || m_published)
        return false;
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) != 0)
        return false;
    // From here the destructor leaves the folder alone; path() still returns the temporary name.
    m_published = true;
    return true;
}
