#include "report/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include "report/Layout.h"

namespace Report {
namespace {

// The descriptor a path names when it is one of the process's own (/dev/stdout, /dev/fd/3), so that
// it is written as it was opened, appending where the shell appends; -1 otherwise.
int OwnDescriptor(const QString& path) {
    if (path == QLatin1String("/dev/stdout")) return 1;
    if (path == QLatin1String("/dev/stderr")) return 2;
    static const QRegularExpression fd(QStringLiteral("^/(?:dev|proc/self)/fd/(\\d+)$"));
    const QRegularExpressionMatch m = fd.match(path);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Devices and pipes have no folder to hold a temporary file beside them, and nothing to replace.
bool IsDevice(const QString& path) {
    if (path.startsWith(QLatin1String("/dev/")) || path.startsWith(QLatin1String("/proc/")))
        return true;
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

// Why an operation on the target failed. Qt gives no cause when a write stops short (a disk that
// fills up in the middle of a write: the system accepts part of it, then refuses the rest), so the
// system's own error, taken right after the call, names it then.
QString Cause(const QIODevice& target, int systemError) {
    const QString text = target.errorString();
    if (systemError != 0 && (text.isEmpty() || text == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(std::strerror(systemError));
    return text;
}

}  // namespace

TOutputFile::TOutputFile(const QString& fileName) : FFileName(fileName) {
    const QString path = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    if (QFileInfo(path).isDir()) throw EReportError(Describe(QStringLiteral("it is a folder")));
    bool opened = false;
    if (IsDevice(path)) {
        FDirect = std::make_unique<QFile>(path);
        const int fd = OwnDescriptor(path);
        opened = fd >= 0 ? FDirect->open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                         : FDirect->open(QIODevice::WriteOnly);
        FTarget = FDirect.get();
    } else {
        FSave = std::make_unique<QSaveFile>(path);
        opened = FSave->open(QIODevice::WriteOnly);
        FTarget = FSave.get();
    }
    if (!opened) throw EReportError(Describe(FTarget->errorString()));
    open(QIODevice::WriteOnly);
}

// An output that was not committed is dropped: QSaveFile removes its temporary file.
TOutputFile::~TOutputFile() = default;

std::string TOutputFile::Describe(const QString& cause) const {
    return "cannot write '" + FFileName.toStdString() + "': " + cause.toStdString();
}

void TOutputFile::Fail(const QString& cause) {
    if (FError.isEmpty()) FError = cause.isEmpty() ? QStringLiteral("write error") : cause;
}

qint64 TOutputFile::writeData(const char* data, qint64 length) {
    if (Failed()) return -1;
    errno = 0;
    const qint64 written = FTarget->write(data, length);
    const int systemError = errno;
    if (written != length) {
        Fail(Cause(*FTarget, systemError));
        return -1;
    }
    return written;
}

void TOutputFile::Commit() {
    errno = 0;
    if (!Failed() && !FTarget->flush()) Fail(Cause(*FTarget, errno));
    if (Failed()) throw EReportError(Describe(FError));
    close();
    if (FSave) {
        errno = 0;
        if (!FSave->commit()) {
            Fail(Cause(*FSave, errno));
            throw EReportError(Describe(FError));
        }
    } else {
        FDirect->close();
        if (FDirect->error() != QFileDevice::NoError) {
            Fail(FDirect->errorString());
            throw EReportError(Describe(FError));
        }
    }
}

}  // namespace Report
