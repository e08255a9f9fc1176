/*
 * Keeps a list of file paths without duplicates, stores it in QSettings under keys numbered from 1
 * and writes it into a menu. Add and Remove save at once, replacing the whole stored section, so
 * ReadList has to run before them or the earlier entries are lost. UpdateMenu works as the
 * enabling handler of the first list item.
 */
#include "platform/framework/recent_file_list.h"

#include "platform/framework/cmd_target.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/menu.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace framework {

namespace {

constexpr int kLongestShownPath = 40;

} // namespace

CRecentFileList::CRecentFileList(int size, QString section, QString entryPrefix)
    : size_(size), section_(std::move(section)), entryPrefix_(std::move(entryPrefix)) {}

void CRecentFileList::ReadList() {
    QSettings settings;
    files_.clear();
    for (int i = 0; i < size_; ++i) {
        const QString path =
            settings.value(section_ + QLatin1Char('/') + entryPrefix_ + QString::number(i + 1))
                .toString();
        if (!path.isEmpty() && !files_.contains(path)) files_.append(path);
    }
}

void CRecentFileList::WriteList() const {
    QSettings settings;
    // Clears the old keys first: after a list shrinks from four entries to three, a leftover
    // fourth key would be read back by ReadList.
    settings.remove(section_);
    for (int i = 0; i < files_.size(); ++i) {
        settings.setValue(section_ + QLatin1Char('/') + entryPrefix_ + QString::number(i + 1),
                          files_.at(i));
    }
    settings.sync();
}

void CRecentFileList::Add(const QString& path) {
    files_.removeAll(path);
    files_.prepend(path);
    while (files_.size() > size_) files_.removeLast();
    WriteList();
}

void CRecentFileList::Remove(int index) {
    if (index < 0 || index >= files_.size()) return;
    files_.removeAt(index);
    WriteList();
}

QString CRecentFileList::MenuText(int index, const QString& path) {
    QString shown = QDir::toNativeSeparators(path);
    const QString home = QDir::homePath();
    if (shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    if (shown.size() > kLongestShownPath) {
        const QString name = QFileInfo(path).fileName();
        // The 4 is for the three dots and the slash. A 16 character name keeps 20 characters of
        // folder, 40 in all; a name over 36 keeps none and is shown whole, past the limit.
        const int keep = std::max(0, kLongestShownPath - int(name.size()) - 4);
        shown = shown.left(keep) + QStringLiteral("...") + QLatin1Char('/') + name;
    }
    // Done after the shortening, so a cut cannot split a doubled ampersand.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QLatin1Char('&') + QString::number(index + 1) + QLatin1Char(' ') + shown;
}

void CRecentFileList::UpdateMenu(CCmdUI* cmdUI) {
    QMenu* popup = cmdUI->m_pMenu;
    if (!popup) return;
    CMenu menu(popup);
    const int first = cmdUI->m_nIndex;
    if (placeholder_.isEmpty()) placeholder_ = menu.GetMenuString(first);
    // The position stays put because later items move up after each removal. Separators (0) and
    // popups (kNoSuchItem) fall outside the range and end the loop. Only four numbers are
    // recognised, so the list must hold at most four entries.
    while (first < menu.GetMenuItemCount()) {
        const UINT id = menu.GetMenuItemID(first);
        if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_FILE4) break;
        (void)menu.RemoveMenu(first);
    }
    if (files_.isEmpty()) {
        (void)menu.InsertMenu(first, MF_STRING | MF_GRAYED, ID_FILE_MRU_FILE1, placeholder_);
        return;
    }
    for (int i = 0; i < files_.size(); ++i) {
        (void)menu.InsertMenu(first + i, MF_STRING, ID_FILE_MRU_FILE1 + UINT(i),
                              MenuText(i, files_.at(i)));
    }
    // Tells UpdatePopup where the list ends: three files from position 5 give 7.
    cmdUI->m_nIndex = first + int(files_.size()) - 1;
}

} // namespace framework
