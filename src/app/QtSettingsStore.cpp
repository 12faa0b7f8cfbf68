#include "app/QtSettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <cerrno>

#include "platform/AtomicFile.h"

namespace tessary {

namespace {

QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

QVariant toVariant(const Settings::Value& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QVariant(static_cast<qlonglong>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QVariant(QString::fromStdString(v));
            } else {
                QStringList list;
                for (const auto& s : v) list.push_back(QString::fromStdString(s));
                return QVariant(list);
            }
        },
        value);
}

// INI files keep no types: every value reads back as text. The typed readers
// of Settings convert from what they get, so text that spells a number or a
// Boolean comes back as that value.
// Built in place: GCC's uninitialized-use warning misreads a variant moved
// into an optional (under the sanitizers).
template <class T>
std::optional<Settings::Value> some(T&& value) {
    return std::optional<Settings::Value>(std::in_place, std::forward<T>(value));
}

std::optional<Settings::Value> fromVariant(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return some(v.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return some(static_cast<std::int64_t>(v.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return some(v.toDouble());
        case QMetaType::QStringList: {
            std::vector<std::string> out;
            for (const auto& s : v.toStringList()) out.push_back(s.toStdString());
            return some(std::move(out));
        }
        case QMetaType::QString: {
            const QString text = v.toString();
            if (text == QLatin1String("true")) return some(true);
            if (text == QLatin1String("false")) return some(false);
            bool ok = false;
            const qlonglong i = text.toLongLong(&ok);
            if (ok) return some(static_cast<std::int64_t>(i));
            const double d = text.toDouble(&ok);
            if (ok) return some(d);
            return some(text.toStdString());
        }
        default:
            return std::nullopt;
    }
}

// The settings file's content when it is a regular file; a link, a folder
// or anything else at the path reads as no settings.
std::string readWithoutFollowing(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

QtSettingsStore::QtSettingsStore() : QtSettingsStore(QSettings().fileName()) {}

QtSettingsStore::QtSettingsStore(const QString& iniFile) : file_(iniFile), scratch_(std::make_unique<QTemporaryDir>()) {
    // The scratch folder is private (0700) and outside the settings folder,
    // so nothing else can place a link where QSettings writes.
    const QString scratchFile = scratch_->isValid() ? scratch_->filePath(QStringLiteral("settings.ini")) : QString();
    if (!scratchFile.isEmpty()) {
        QFile copy(scratchFile);
        if (copy.open(QIODevice::WriteOnly)) {
            const std::string text = readWithoutFollowing(iniFile);
            copy.write(text.data(), static_cast<qint64>(text.size()));
        }
    }
    settings_ = std::make_unique<QSettings>(scratchFile, QSettings::IniFormat);
}

QtSettingsStore::~QtSettingsStore() = default;

bool QtSettingsStore::persistLocked() {
    settings_->sync();
    if (settings_->status() != QSettings::NoError || file_.isEmpty()) return false;
    QFile scratch(settings_->fileName());
    QByteArray text;
    if (scratch.open(QIODevice::ReadOnly)) text = scratch.readAll();
    AtomicFile::WriteOptions options;
    options.createParents = true;
    return AtomicFile::write(QFile::encodeName(file_).toStdString(), std::string_view(text.constData(), text.size()),
                             options)
        .has_value();
}

std::shared_ptr<QtSettingsStore> QtSettingsStore::isolated(const QString& folder) {
    const QString name = QStringLiteral("morvanta-isolated.") + QFileInfo(folder).fileName() + QStringLiteral(".ini");
    return std::make_shared<QtSettingsStore>(QDir(folder).filePath(name));
}

std::optional<Settings::Value> QtSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(keyText(key));
    if (!v.isValid()) return std::nullopt;
    return fromVariant(v);
}

void QtSettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(keyText(key), toVariant(value));
    (void)persistLocked();
}

void QtSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    settings_->remove(keyText(key));
    (void)persistLocked();
}

bool QtSettingsStore::sync() {
    std::lock_guard lock(mutex_);
    return persistLocked();
}

}  // namespace tessary
