#pragma once

#include "core/VelorError.h"

#include <QString>

// A file or folder that could not be read, with the reason the file system (or the audio file
// parser) gave. The texts are the system's own wording for these failures.
class FileReadError final : public VelorError {
public:
    enum class Kind {
        noSuchFile,   // it does not exist
        noPermission, // we may not read it
        unreadable,   // any other read failure
        corruptFile,  // it is not in a format we can read (also: audio that cannot be converted)
    };

    explicit FileReadError(Kind kind, int posixError = 0) : m_kind(kind), m_posixError(posixError) {}
    // The kind that matches an errno value of open(2)/read(2)/opendir(3).
    [[nodiscard]] static FileReadError fromErrno(int posixError);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The errno value behind it, 0 when it did not come from a system call.
    [[nodiscard]] int posixError() const { return m_posixError; }
    [[nodiscard]] QString sourceText() const override;

private:
    Kind m_kind;
    int m_posixError;
};
