// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outcome.h"

#include "Cancellation.h"
#include "FileError.h"

#include <QCoreApplication>

#include <filesystem>
#include <new>

namespace quillory {

// Rethrows the exception and picks a Failure by its type. Handlers are tried in order, so the
// specific ones must stand before std::exception, which would otherwise take filesystem_error and
// bad_alloc and show their raw what() text. The pointer must not be null, as rethrowing a null one
// is undefined.
Failure Failure::from(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const CancellationError&) {
        return cancelled();
    } catch (const QuilloryError& error) {
        return from(error);
    } catch (const FileError& error) {
        return Failure{Kind::fileSystem, std::nullopt, error.localizedDescription()};
    } catch (const std::filesystem::filesystem_error& error) {
        // Recast as a FileError so that both kinds of file failure get their text from the same
        // place; the error's second path, if it has one, is not kept.
        const FileError asFileError(FileError::Code::fileWriteUnknown, error.path1(), error.code().value());
        return Failure{Kind::fileSystem, std::nullopt, asFileError.localizedDescription()};
    } catch (const std::bad_alloc&) {
        return Failure{Kind::other, std::nullopt,
                       QCoreApplication::translate("Failure", "There isn't enough memory for this file.")
                           .toStdString()};
    } catch (const std::exception& error) {
        return Failure{Kind::other, std::nullopt, error.what()};
    } catch (...) {
        return Failure{Kind::other, std::nullopt, "unknown failure"};
    }
}

} // namespace quillory
