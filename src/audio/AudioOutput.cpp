#include "audio/AudioOutput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLibrary>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "model/FileSystem.h"

namespace keld::audio {

namespace {

/// The largest module file taken: the module itself is a few hundred kilobytes.
constexpr std::uint64_t kMaxModuleBytes = 64ULL * 1024 * 1024;

#if __ELF_NATIVE_CLASS == 64
constexpr unsigned char kElfClass = ELFCLASS64;
#else
constexpr unsigned char kElfClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kElfData = ELFDATA2LSB;
#else
constexpr unsigned char kElfData = ELFDATA2MSB;
#endif

/// The machine this program was built for, as its own ELF header names it;
/// -1 when that cannot be read.
int ProgramMachine()
{
    static const int machine = [] {
        ElfW(Ehdr) header{};
        const UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        return fd && PreadAll(fd.Get(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)
                   ? static_cast<int>(header.e_machine)
                   : -1;
    }();
    return machine;
}

/// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

/// The module at a path and its maker, loaded once; the maker is null when
/// the module cannot be loaded.
struct LoadedModule {
    explicit LoadedModule(const QString& path) : library(path) {}

    MakeAudioOutputFunction Maker()
    {
        std::call_once(once, [this] {
            const QString problem = AudioModuleProblem(library.fileName());
            if (!problem.isEmpty()) {
                qWarning().noquote() << QStringLiteral("The audio output module cannot be loaded: %1: %2")
                                            .arg(library.fileName(), problem);
                return;
            }
            // Never unloaded: the outputs it made run its code until they are
            // gone (a QLibrary that goes leaves the module loaded).
            make = reinterpret_cast<MakeAudioOutputFunction>(library.resolve(kMakeAudioOutputSymbol));
            if (!make) {
                qWarning().noquote()
                    << QStringLiteral("The audio output module cannot be loaded: %1").arg(library.errorString());
            }
        });
        return make;
    }

    QLibrary library;
    std::once_flag once;
    MakeAudioOutputFunction make = nullptr;
};

}  // namespace

QString AudioModuleProblem(const QString& path)
{
    // Non-blocking: opening a FIFO without a writer would otherwise wait forever.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.Get(), &status) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    ElfW(Ehdr) header{};
    if (size < sizeof header) {
        return QStringLiteral("too small to be a module");
    }
    if (size > kMaxModuleBytes) {
        return QStringLiteral("too large to be a module");
    }
    if (PreadAll(fd.Get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return QStringLiteral("not an ELF file");
    }
    const int machine = ProgramMachine();
    if (header.e_ident[EI_CLASS] != kElfClass || header.e_ident[EI_DATA] != kElfData
        || (machine >= 0 && header.e_machine != machine)) {
        return QStringLiteral("not made for this machine");
    }
    if (header.e_type != ET_DYN) {
        return QStringLiteral("not a shared object");
    }
    // Everything the loader maps or reads must be in the file: a part cut
    // off would be a fault (SIGBUS) once the loader touches it.
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || !Inside(header.e_phoff, table, size)
        || PreadAll(fd.Get(), segments.data(), table, static_cast<off_t>(header.e_phoff))
               != static_cast<ssize_t>(table)) {
        return QStringLiteral("cut short or damaged");
    }
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type == PT_LOAD && !Inside(segment.p_offset, segment.p_filesz, size)) {
            return QStringLiteral("cut short or damaged");
        }
    }
    const std::uint64_t sections = std::uint64_t{header.e_shnum} * header.e_shentsize;
    if (header.e_shnum != 0 && !Inside(header.e_shoff, sections, size)) {
        return QStringLiteral("cut short or damaged");
    }
    return {};
}

AudioOutputMaker ModuleOutputMaker(const QString& modulePath)
{
    auto module = std::make_shared<LoadedModule>(modulePath);
    return [module](const PcmFormat& format) {
        const MakeAudioOutputFunction make = module->Maker();
        return std::unique_ptr<AudioOutput>(make ? make(&format) : nullptr);
    };
}

std::unique_ptr<AudioOutput> MakeDefaultAudioOutput(const PcmFormat& format)
{
    static const AudioOutputMaker maker =
        ModuleOutputMaker(QCoreApplication::applicationDirPath() + QStringLiteral("/" KELD_AUDIO_OUTPUT_MODULE));
    return maker(format);
}

}  // namespace keld::audio
