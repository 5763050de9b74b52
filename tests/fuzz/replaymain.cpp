// Runs every file of the given corpus folders (or single files) through the fuzz target once,
// so that the corpus is an ordinary test where libFuzzer is not available.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

// Calls the target's initializer once, then gathers the input paths: each folder argument is
// walked through all its subfolders, each other argument is taken as a file. Each file is read
// whole and its bytes handed to the one-input function, in argument order.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            QStringList found;
            while (it.hasNext())
                found << it.next();
            // Sorting fixes the order of a folder's files from run to run, since a target's state
            // carries over between inputs.
            found.sort();
            files << found;
        } else {
            files << path;
        }
    }
    // Exit code 2 separates "nothing was run" from a normal end.
    if (files.isEmpty()) {
        std::fprintf(stderr, "no input files\n");
        return 2;
    }
    for (const QString &path : qAsConst(files)) {
        QFile file(path);
        // One unreadable file ends the whole run before any later file is tried.
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray data = file.readAll();
        std::fprintf(stderr, "%s (%d bytes)\n", qPrintable(QFileInfo(path).fileName()),
                     int(data.size()));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()),
                               size_t(data.size()));
    }
    std::printf("%d inputs run\n", int(files.size()));
    return 0;
}
