#pragma once
// An output file that is either written whole or not at all.
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <string>

namespace Report {

// A regular file is written to a temporary file in the same folder, which takes the target's
// place only once it is complete and flushed to disk; until then, and whenever anything fails, the
// old file stays as it was and the temporary file goes. A device (/dev/stdout, /dev/fd/N, a pipe,
// /dev/full) is written directly. Every write is checked: the first failure is kept, later writes
// are refused, and Commit() reports it.
class TOutputFile : public QIODevice {
public:
    // Opens the output; a folder, or a file that cannot be created, raises EReportError.
    explicit TOutputFile(const QString& fileName);
    ~TOutputFile() override;

    bool Failed() const { return !FError.isEmpty(); }
    // Finishes the output: the target now holds everything written. Raises EReportError with the
    // cause when any write failed or the file cannot be put in place.
    void Commit();
    // Why the output failed, for messages: "cannot write 'NAME': CAUSE".
    std::string Describe(const QString& cause) const;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    void Fail(const QString& cause);

    QString FFileName;
    std::unique_ptr<QSaveFile> FSave;  // a regular file
    std::unique_ptr<QFile> FDirect;    // a device
    QFileDevice* FTarget = nullptr;
    QString FError;
};

}  // namespace Report
