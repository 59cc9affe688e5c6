// The clients page's list, command row, dialog and confirmation.
#include "ui/clients_model.hpp"

#include "app/bridge_address.hpp"
#include "common/go_quote.hpp"
#include "common/masked_key.hpp"
#include "ui/app_state.hpp"
#include "ui/core_texts.hpp"
#include "ui/traffic_text.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace vex {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// The name is tested trimmed but shown as stored: a name of spaces only gives the address instead,
// while " home " keeps its spaces.
QString displayName(const ShortClient& client) {
  const QString name = qs(client.Name).trimmed();
  return name.isEmpty() ? qs(client.Addr) : qs(client.Name);
}

// A failure counts only while the status is "connecting"; the status itself stays "connecting", so
// the switch remains on beside the error pill.
bool inErrorState(const ShortClient& client) {
  return client.Status == "connecting" && isErrorState(client.Failure);
}

QString statusText(const ShortClient& client) {
  const std::string& status = client.Status;
  // Tested before "connecting", because an error state is a connecting one and would otherwise get
  // the plain connecting text. A status not named here reads as stopped.
  if (inErrorState(client)) return ClientsModel::tr("错误");
  if (status == "connected") return ClientsModel::tr("已连接");
  if (status == "connecting") return ClientsModel::tr("连接中");
  return ClientsModel::tr("已停止");
}

// Decides whether replace() stores a fresh row and signals it. A field that a card shows but this
// leaves out would keep its old value on screen until another field changed.
bool sameRow(const ShortClient& a, const ShortClient& b) {
  return a.Name == b.Name && a.Addr == b.Addr && a.Key == b.Key && a.TLS == b.TLS &&
         a.Running == b.Running && a.Error == b.Error && a.Status == b.Status &&
         a.Failure == b.Failure && a.Traffic == b.Traffic &&
         a.CertFingerprint == b.CertFingerprint && a.NewCertFingerprint == b.NewCertFingerprint;
}

}  // namespace

QString quoted(const QString& text) {
  std::string out;
  AppendQuotedString(out, text.toStdString());
  return qs(out);
}

ClientsModel::ClientsModel(AppState& app) : app_(app) {}

// The list is flat: a valid parent is itself a row, and rows have no children.
int ClientsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant ClientsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !validIndex(index.row())) return {};
  const ShortClient& client = clients_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case ClientIdRole:
      return qs(clientIdOf(client));
    case Qt::DisplayRole:
    case DisplayNameRole:
      return displayName(client);
    case AddrRole:
      return qs(client.Addr);
    case MaskedKeyRole:
      return qs(MaskedKey(client.Key));
    case TlsTextRole:
      return client.TLS ? tr("已启用") : tr("未启用");
    case StatusRole:
      return qs(client.Status);
    case StatusTextRole:
      return statusText(client);
    case ErrorTextRole:
      // A stopped profile may still carry its last error; the card hides it, as it does the reason
      // and the certificate notice below.
      return client.Status == "stopped" ? QString() : coreText(client.Error);
    case SwitchOnRole:
      return client.Status != "stopped";
    case ReasonTextRole:
      return client.Status == "stopped" ? QString() : reasonLine(client.Failure);
    case TrafficTextRole:
      return client.Status == "connected" ? cardTrafficText(client.Traffic) : QString();
    case PillStateRole:
      return inErrorState(client) ? QStringLiteral("error") : qs(client.Status);
    case FingerprintRole:
      return qs(client.CertFingerprint);
    case CertificateChangedRole:
      return client.Status != "stopped" && !client.NewCertFingerprint.empty();
    default:
      return {};
  }
}

// The names by which QML delegates read the roles: a role added to the enum needs an entry here
// and a case in data().
QHash<int, QByteArray> ClientsModel::roleNames() const {
  return {{ClientIdRole, "clientId"},
          {DisplayNameRole, "displayName"},
          {AddrRole, "addr"},
          {MaskedKeyRole, "maskedKey"},
          {TlsTextRole, "tlsText"},
          {StatusRole, "status"},
          {StatusTextRole, "statusText"},
          {ErrorTextRole, "errorText"},
          {SwitchOnRole, "switchOn"},
          {ReasonTextRole, "reasonText"},
          {PillStateRole, "pillState"},
          {TrafficTextRole, "trafficText"},
          {FingerprintRole, "fingerprint"},
          {CertificateChangedRole, "certificateChanged"}};
}

void ClientsModel::retranslate() {
  // An empty list has no first or last row to name, hence the check. Without a role list the
  // signal covers all roles, so that each text is read again.
  if (count() > 0) emit dataChanged(index(0), index(count() - 1));
  emit trafficChanged();
}

// Turns the rows into the fresh list with the smallest signals that fit. From A, B, C to C, A, D:
// B is removed, leaving A, C; C is found at 1 and moved to 0; A is then in place; D is inserted at
// 2. After each step of the second loop, rows 0 to row match the fresh list.
void ClientsModel::replace(std::vector<ShortClient> fresh) {
  const int before = count();
  // Rows whose profile is gone, from the end so that indexes stay valid.
  for (int row = count() - 1; row >= 0; --row) {
    const std::string id = clientIdOf(clients_[static_cast<std::size_t>(row)]);
    const bool kept = std::any_of(fresh.begin(), fresh.end(),
                                  [&](const ShortClient& c) { return clientIdOf(c) == id; });
    if (kept) continue;
    beginRemoveRows({}, row, row);
    clients_.erase(clients_.begin() + row);
    endRemoveRows();
  }
  // Then walk the fresh list: a row in place is updated, one further down is moved up, a new
  // profile is inserted.
  for (int row = 0; row < static_cast<int>(fresh.size()); ++row) {
    const ShortClient& want = fresh[static_cast<std::size_t>(row)];
    const std::string id = clientIdOf(want);
    int at = -1;
    // Starts at row, since the rows above are settled already. Whatever is found is therefore in
    // place or further down, never above.
    for (int i = row; i < count(); ++i) {
      if (clientIdOf(clients_[static_cast<std::size_t>(i)]) == id) {
        at = i;
        break;
      }
    }
    if (at < 0) {
      beginInsertRows({}, row, row);
      clients_.insert(clients_.begin() + row, want);
      endInsertRows();
      continue;
    }
    if (at != row) {
      // Qt wants the destination as the row to insert before, counted before the move. Since at is
      // greater than row, that is row itself, with no correction for the removed entry.
      beginMoveRows({}, at, at, {}, row);
      ShortClient moved = std::move(clients_[static_cast<std::size_t>(at)]);
      clients_.erase(clients_.begin() + at);
      clients_.insert(clients_.begin() + row, std::move(moved));
      endMoveRows();
    }
    // Taken only now, because the erase and insert above invalidate references into the vector.
    ShortClient& have = clients_[static_cast<std::size_t>(row)];
    // Unchanged rows stay silent, so a refresh that brings nothing new redraws no card.
    if (!sameRow(have, want)) {
      have = want;
      emit dataChanged(index(row), index(row));
    }
  }
  // Two profiles with the same id cannot both be kept by id; drop whatever is left over.
  if (count() > static_cast<int>(fresh.size())) {
    // With two old rows of id X and one fresh X, the first pass keeps both and the walk settles
    // row 0; row 1 is dropped here.
    beginRemoveRows({}, static_cast<int>(fresh.size()), count() - 1);
    clients_.resize(fresh.size());
    endRemoveRows();
  }
  // Signalled on a net change only: one profile gone and another added leaves the count as it was.
  // The traffic signal goes out every time, as the totals and anyRunning are computed from the
  // rows.
  if (count() != before) emit countChanged();
  emit trafficChanged();
}

// A profile still connecting, or failing to, counts as running too.
bool ClientsModel::anyRunning() const {
  return std::any_of(clients_.begin(), clients_.end(),
                     [](const ShortClient& c) { return c.Status != "stopped"; });
}

QString ClientsModel::trafficTotals() const {
  return sidebarTotalsText(sumTraffic(clients_));
}

QString ClientsModel::trafficRates() const {
  return sidebarRatesText(sumTraffic(clients_));
}

QString ClientsModel::trafficStreams() const {
  return streamsText(sumTraffic(clients_).openStreams);
}

void ClientsModel::setCommand(const QString& command) {
  // An equal value ends here, so a text field bound both ways does not signal in circles. The
  // other setters do the same.
  if (command == command_) return;
  command_ = command;
  emit commandChanged();
}

void ClientsModel::setManualName(const QString& v) {
  if (v == manualName_) return;
  manualName_ = v;
  emit dialogChanged();
}
void ClientsModel::setManualAddr(const QString& v) {
  if (v == manualAddr_) return;
  manualAddr_ = v;
  emit dialogChanged();
}
void ClientsModel::setManualKey(const QString& v) {
  if (v == manualKey_) return;
  manualKey_ = v;
  emit dialogChanged();
}
void ClientsModel::setManualTLS(bool v) {
  if (v == manualTLS_) return;
  manualTLS_ = v;
  emit dialogChanged();
}

void ClientsModel::setManualAcceptCertificate(bool v) {
  if (v == manualAcceptCertificate_) return;
  manualAcceptCertificate_ = v;
  emit dialogChanged();
}

void ClientsModel::setKeyShown(bool shown) {
  if (shown == keyShown_) return;
  keyShown_ = shown;
  emit dialogChanged();
}

void ClientsModel::addFromCommand() {
  const QString trimmed = command_.trimmed();
  if (trimmed.isEmpty()) return;
  if (Error error = app_.backend().AddShortcutFromBase64(trimmed.toStdString())) {
    // The command stays in its row after a failure, so the user can correct it.
    app_.setNotice(coreText(error.message()), QStringLiteral("error"));
    return;
  }
  setCommand({});
  replace(app_.backend().snapshotShortcuts());
  app_.setNotice(tr("连接已添加"), QStringLiteral("success"));
}

void ClientsModel::openAddDialog() {
  manualName_.clear();
  manualAddr_.clear();
  manualKey_.clear();
  manualTLS_ = false;
  keyShown_ = false;
  manualErr_.clear();
  manualNewFingerprint_.clear();
  manualAcceptCertificate_ = false;
  // No row has index -1, which is how submitManualAdd() knows to add rather than update.
  editingIndex_ = -1;
  manualOpen_ = true;
  // The fields were written directly, not through their setters, so the page gets one signal for
  // the whole new state.
  emit dialogChanged();
}

void ClientsModel::openEditDialog(int index) {
  if (!validIndex(index)) return;
  const ShortClient& client = clients_[static_cast<std::size_t>(index)];
  editingIndex_ = index;
  manualName_ = qs(client.Name);
  manualAddr_ = qs(client.Addr);
  manualKey_ = qs(client.Key);
  manualTLS_ = client.TLS;
  keyShown_ = false;
  manualErr_.clear();
  // Offered under the same condition as CertificateChangedRole: a stopped profile has nothing to
  // accept.
  manualNewFingerprint_ = client.Status == "stopped" ? QString() : qs(client.NewCertFingerprint);
  manualAcceptCertificate_ = false;
  manualOpen_ = true;
  emit dialogChanged();
}

void ClientsModel::closeDialog() {
  if (!manualOpen_) return;
  manualOpen_ = false;
  emit dialogChanged();
}

void ClientsModel::submitManualAdd() {
  const std::string name = manualName_.trimmed().toStdString();
  const std::string addr = manualAddr_.trimmed().toStdString();
  const std::string key = manualKey_.trimmed().toStdString();
  // Every refusal ends here: the text appears in the dialog, which stays open with its input.
  auto fail = [this](const QString& text) {
    manualErr_ = text;
    emit dialogChanged();
  };
  if (addr.empty()) return fail(tr("请输入连接地址"));
  if (key.empty()) return fail(tr("请输入密钥"));
  if (!isBridgeAddress(addr)) {
    return fail(tr("连接地址应为 主机:端口，IPv6 地址写在方括号中，例如 [::1]:8024"));
  }
  // Must have the form clientIdOf() gives, such as "[::1]:8024|key", or duplicates would pass
  // unnoticed. The row being edited is skipped, so a profile can be saved under its own address
  // and key; when adding, -1 skips none.
  const std::string id = addr + "|" + key;
  for (int i = 0; i < count(); ++i) {
    if (i != editingIndex_ && clientIdOf(clients_[static_cast<std::size_t>(i)]) == id) {
      return fail(tr("该客户端已存在，不能重复添加"));
    }
  }
  ShortClient record;
  record.Name = name;
  record.Addr = addr;
  record.Key = key;
  record.TLS = manualTLS_;
  QString notice;
  if (!validIndex(editingIndex_)) {
    app_.backend().addShortcut(std::move(record));
    manualOpen_ = false;
    notice = tr("客户端已添加");
  } else {
    // Refers into the list, so it is used only before replace() below. The old name, address and
    // key tell the backend which profile to change, as the edit may alter all three.
    const ShortClient& old = clients_[static_cast<std::size_t>(editingIndex_)];
    // Without an accepted certificate the record carries no pin, and the stored one stays.
    if (manualAcceptCertificate_) record.CertFingerprint = manualNewFingerprint_.toStdString();
    if (Error error =
            app_.backend().UpdateShortcut(old.Name, old.Addr, old.Key, std::move(record))) {
      return fail(tr("保存失败: ") + coreText(error.message()));
    }
    manualOpen_ = false;
    editingIndex_ = -1;
    notice = tr("已保存");
  }
  emit dialogChanged();
  replace(app_.backend().snapshotShortcuts());
  app_.setNotice(notice, QStringLiteral("success"));
}

void ClientsModel::toggleClient(int index, bool start) {
  if (!validIndex(index)) return;
  // A copy, so the values hold whatever happens to the rows during the call.
  const ShortClient client = clients_[static_cast<std::size_t>(index)];
  if (Error error =
          app_.backend().ToggleClient(client.Name, client.Addr, client.Key, client.TLS, start)) {
    app_.setNotice(coreText(error.message()), QStringLiteral("error"));
    // The switch moved by itself; put it back to what the profile's state says.
    emit dataChanged(this->index(index), this->index(index), {SwitchOnRole});
    return;
  }
  replace(app_.backend().snapshotShortcuts());
  app_.setNotice(start ? tr("已启动") : tr("已停止"), QStringLiteral("success"));
  // The second refresh shows what the client reached meanwhile; its states are the ones kept.
  QTimer::singleShot(app_.options().persistDelayMs, &app_,
                     [app = &app_] { app->refreshAndPersistClientStates(); });
}

void ClientsModel::askRemove(int index) {
  if (!validIndex(index)) return;
  // Only the index is kept for the answer; the question's text is fixed now, with the name as it
  // is at this moment.
  confirmIndex_ = index;
  confirmText_ = tr("确定要删除客户端 %1 吗？")
                     .arg(quoted(displayName(clients_[static_cast<std::size_t>(index)])));
  confirmOpen_ = true;
  emit confirmChanged();
}

void ClientsModel::closeConfirm(bool remove) {
  // A second answer to the same question finds it closed and does nothing, so one confirmation
  // removes at most one profile.
  if (!confirmOpen_) return;
  confirmOpen_ = false;
  emit confirmChanged();
  if (remove) removeClient(confirmIndex_);
}

void ClientsModel::copyAddress(int index) {
  if (!validIndex(index)) return;
  QGuiApplication::clipboard()->setText(qs(clients_[static_cast<std::size_t>(index)].Addr));
  app_.setNotice(tr("地址已复制"), QStringLiteral("success"));
}

void ClientsModel::removeClient(int index) {
  if (!validIndex(index)) return;
  const ShortClient& client = clients_[static_cast<std::size_t>(index)];
  if (Error error = app_.backend().RemoveShortcut(client.Name, client.Addr, client.Key)) {
    app_.setNotice(tr("删除失败: ") + coreText(error.message()), QStringLiteral("error"));
    return;
  }
  // The row goes only after the backend has removed the profile; on a failure the list stays as it
  // was. The reference above is not used past this point.
  replace(app_.backend().snapshotShortcuts());
  app_.setNotice(tr("已删除"), QStringLiteral("success"));
}

}  // namespace vex
