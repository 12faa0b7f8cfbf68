#include "app/QtSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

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

// Settings are a few dozen short values; a file far larger was not written
// by this program and is not taken in whole.
constexpr std::size_t kMaxSettingsBytes = 4u << 20;

std::string pathText(const QString& file) { return QFile::encodeName(file).toStdString(); }

// The settings file's content when it is a regular file; a link, a folder
// or anything else at the path reads as no settings.
std::expected<std::string, int> readWithoutFollowing(const QString& file) {
    return RegularFile::read(pathText(file), kMaxSettingsBytes, RegularFile::Links::refuse);
}

}  // namespace

QtSettingsStore::QtSettingsStore() : QtSettingsStore(QSettings().fileName()) {}

QtSettingsStore::QtSettingsStore(const QString& iniFile, LogSink log)
    : file_(iniFile), log_(log ? std::move(log) : SystemLog::sink()), scratch_(std::make_unique<QTemporaryDir>()) {
    // The scratch folder is private (0700) and outside the settings folder,
    // so nothing else can place a link where QSettings writes.
    const QString scratchFile = scratch_->isValid() ? scratch_->filePath(QStringLiteral("settings.ini")) : QString();
    if (!scratchFile.isEmpty()) {
        QFile copy(scratchFile);
        if (copy.open(QIODevice::WriteOnly)) {
            const auto text = readWithoutFollowing(iniFile);
            if (text) {
                copy.write(text->data(), static_cast<qint64>(text->size()));
            } else if (text.error() == EFBIG) {
                // Not settings this program wrote, but maybe something the
                // user wants back: moved aside before the first save rather
                // than overwritten.
                tooLarge_ = true;
                log_(LogLevel::error, "Settings",
                     pathText(iniFile) + " is larger than " + std::to_string(kMaxSettingsBytes >> 20) +
                         " MiB and was not read; the settings start from their defaults.");
            }
        }
    }
    settings_ = std::make_unique<QSettings>(scratchFile, QSettings::IniFormat);
}

QtSettingsStore::~QtSettingsStore() = default;

bool QtSettingsStore::persistLocked() {
    settings_->sync();
    if (settings_->status() != QSettings::NoError || file_.isEmpty()) return false;
    // The scratch folder is private, but what QSettings wrote there is read
    // back with the same bound as the real file.
    const auto text = RegularFile::read(pathText(settings_->fileName()), kMaxSettingsBytes);
    if (!text) return false;
    if (tooLarge_) {
        auto aside = AtomicFile::setAside(pathText(file_));
        if (!aside && aside.error().code != ENOENT) {
            log_(LogLevel::error, "Settings",
                 "cannot keep the oversized settings file aside: " + aside.error().describe());
            return false;
        }
        tooLarge_ = false;
        if (aside) log_(LogLevel::info, "Settings", "the oversized settings file was kept as " + aside->string());
    }
    AtomicFile::WriteOptions options;
    options.createParents = true;
    return AtomicFile::write(pathText(file_), *text, options).has_value();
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
