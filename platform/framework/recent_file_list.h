#pragma once

// The list of recently opened files, newest first, kept in the user's
// settings and shown in the File menu in place of its placeholder item.

#include <QString>
#include <QStringList>

namespace framework {

class CCmdUI;

class CRecentFileList {
public:
    CRecentFileList(int size, QString section = QStringLiteral("Recent File List"),
                    QString entryPrefix = QStringLiteral("File"));

    void ReadList();
    void WriteList() const;
    // Moves the file to the front (it is there only once); the oldest falls off.
    void Add(const QString& path);
    void Remove(int index);
    int GetSize() const { return size_; }
    int GetCount() const { return int(files_.size()); }
    const QString& operator[](int index) const { return files_.at(index); }

    // Puts the entries where the placeholder item stands (commands
    // ID_FILE_MRU_FILE1 on), or the greyed placeholder when the list is empty.
    void UpdateMenu(CCmdUI* cmdUI);
    // "&1 file": the name with the folder shortened to fit, & shown as such.
    [[nodiscard]] static QString MenuText(int index, const QString& path);

private:
    int size_;
    QString section_;
    QString entryPrefix_;
    QStringList files_;
    QString placeholder_;
};

} // namespace framework
