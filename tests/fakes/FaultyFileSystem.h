#pragma once

#include "platform/files/FileSystem.h"

#include <QSet>

// The real file system with chosen steps made to fail (tests run as root, so permissions cannot
// make a move or a listing fail). Installed for its lifetime.
class FaultyFileSystem final : public FileSystem {
public:
    FaultyFileSystem() : m_real(FileSystem::shared()) { FileSystem::setShared(this); }
    ~FaultyFileSystem() override { FileSystem::setShared(nullptr); }
    FaultyFileSystem(const FaultyFileSystem &) = delete;
    FaultyFileSystem &operator=(const FaultyFileSystem &) = delete;

    bool failMoves = false;
    bool failListing = false;
    bool failWrites = false;
    QSet<QString> unreadable; // paths whose reads and attributes fail
    QSet<QString> unwritable; // paths whose atomic writes fail
    int moves = 0;

    bool exists(const QString &path) const override { return m_real.exists(path); }
    std::optional<Attributes> attributes(const QString &path) const override
    {
        return unreadable.contains(path) ? std::nullopt : m_real.attributes(path);
    }
    std::optional<QStringList> list(const QString &folder) const override
    {
        return failListing ? std::nullopt : m_real.list(folder);
    }
    bool createFolder(const QString &path) override { return m_real.createFolder(path); }
    bool move(const QString &from, const QString &to) override
    {
        ++moves;
        return !failMoves && m_real.move(from, to);
    }
    bool remove(const QString &path) override { return m_real.remove(path); }
    std::optional<QByteArray> read(const QString &path) const override
    {
        return unreadable.contains(path) ? std::nullopt : m_real.read(path);
    }
    bool writeAtomically(const QString &path, const QByteArray &data) override
    {
        return !failWrites && !unwritable.contains(path) && m_real.writeAtomically(path, data);
    }

private:
    FileSystem &m_real;
};
