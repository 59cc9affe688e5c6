// The clients page: the profile cards (one row per profile, keyed by client id so that a card
// keeps its delegate when the list changes), the quick-start command row, the add/edit dialog
// and the delete confirmation.
#pragma once

#include "app/short_client.hpp"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace vex {

class AppState;

// %q of a display name: double quotes, backslash escapes, printable text as it is.
QString quoted(const QString& text);

class ClientsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
  Q_PROPERTY(bool canConnect READ canConnect NOTIFY commandChanged)
  Q_PROPERTY(bool manualOpen READ manualOpen NOTIFY dialogChanged)
  Q_PROPERTY(QString manualName READ manualName WRITE setManualName NOTIFY dialogChanged)
  Q_PROPERTY(QString manualAddr READ manualAddr WRITE setManualAddr NOTIFY dialogChanged)
  Q_PROPERTY(QString manualKey READ manualKey WRITE setManualKey NOTIFY dialogChanged)
  Q_PROPERTY(bool manualTLS READ manualTLS WRITE setManualTLS NOTIFY dialogChanged)
  // The key input shows the key in clear; masked again each time the dialog opens.
  Q_PROPERTY(bool keyShown READ keyShown WRITE setKeyShown NOTIFY dialogChanged)
  Q_PROPERTY(QString manualErr READ manualErr NOTIFY dialogChanged)
  // The certificate the edited profile's server presented instead of the pinned one (empty:
  // nothing to accept), and whether saving accepts it as the new pin.
  Q_PROPERTY(QString manualNewFingerprint READ manualNewFingerprint NOTIFY dialogChanged)
  Q_PROPERTY(bool manualAcceptCertificate READ manualAcceptCertificate WRITE
                 setManualAcceptCertificate NOTIFY dialogChanged)
  Q_PROPERTY(int editingIndex READ editingIndex NOTIFY dialogChanged)
  Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
  Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)
  Q_PROPERTY(bool anyRunning READ anyRunning NOTIFY trafficChanged)
  Q_PROPERTY(QString trafficTotals READ trafficTotals NOTIFY trafficChanged)
  Q_PROPERTY(QString trafficRates READ trafficRates NOTIFY trafficChanged)
  Q_PROPERTY(QString trafficStreams READ trafficStreams NOTIFY trafficChanged)

 public:
  enum Role {
    ClientIdRole = Qt::UserRole + 1,
    DisplayNameRole,
    AddrRole,
    MaskedKeyRole,
    TlsTextRole,
    StatusRole,
    StatusTextRole,
    ErrorTextRole,  // the error shown under the card: empty while stopped
    SwitchOnRole,
    ReasonTextRole,          // why a running profile is not connected: empty while stopped
    PillStateRole,           // what the pill shows: the status, or "error" for a failure
                             // retrying cannot mend
    TrafficTextRole,         // the compact traffic line: empty unless connected
    FingerprintRole,         // the pinned bridge certificate, empty until the first TLS use
    CertificateChangedRole,  // the running profile is refused for another certificate
  };
  Q_ENUM(Role)

  explicit ClientsModel(AppState& app);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<ShortClient>& clients() const { return clients_; }
  // Replaces the list by a fresh snapshot: rows are matched by client id, so rows of profiles
  // that stay are changed in place rather than made anew.
  void replace(std::vector<ShortClient> fresh);
  // Every card's and the sidebar's texts are read again, in the language just installed.
  void retranslate();

  int count() const { return static_cast<int>(clients_.size()); }
  QString command() const { return command_; }
  void setCommand(const QString& command);
  bool canConnect() const { return !command_.trimmed().isEmpty(); }
  bool manualOpen() const { return manualOpen_; }
  QString manualName() const { return manualName_; }
  void setManualName(const QString& v);
  QString manualAddr() const { return manualAddr_; }
  void setManualAddr(const QString& v);
  QString manualKey() const { return manualKey_; }
  void setManualKey(const QString& v);
  bool manualTLS() const { return manualTLS_; }
  void setManualTLS(bool v);
  bool keyShown() const { return keyShown_; }
  void setKeyShown(bool shown);
  QString manualErr() const { return manualErr_; }
  QString manualNewFingerprint() const { return manualNewFingerprint_; }
  bool manualAcceptCertificate() const { return manualAcceptCertificate_; }
  void setManualAcceptCertificate(bool v);
  int editingIndex() const { return editingIndex_; }
  bool confirmOpen() const { return confirmOpen_; }
  QString confirmText() const { return confirmText_; }
  int confirmIndex() const { return confirmIndex_; }
  bool anyRunning() const;
  QString trafficTotals() const;
  QString trafficRates() const;
  QString trafficStreams() const;

  Q_INVOKABLE void addFromCommand();
  Q_INVOKABLE void openAddDialog();
  Q_INVOKABLE void openEditDialog(int index);
  Q_INVOKABLE void closeDialog();
  Q_INVOKABLE void submitManualAdd();
  Q_INVOKABLE void toggleClient(int index, bool start);
  Q_INVOKABLE void askRemove(int index);
  Q_INVOKABLE void closeConfirm(bool remove);
  Q_INVOKABLE void removeClient(int index);
  // Puts the profile's bridge address on the clipboard.
  Q_INVOKABLE void copyAddress(int index);

 signals:
  void countChanged();
  void commandChanged();
  void dialogChanged();
  void confirmChanged();
  void trafficChanged();

 private:
  bool validIndex(int index) const { return index >= 0 && index < count(); }

  AppState& app_;
  std::vector<ShortClient> clients_;
  QString command_;
  bool manualOpen_ = false;
  QString manualName_, manualAddr_, manualKey_;
  bool manualTLS_ = false;
  bool keyShown_ = false;
  QString manualErr_;
  QString manualNewFingerprint_;
  bool manualAcceptCertificate_ = false;
  int editingIndex_ = -1;
  bool confirmOpen_ = false;
  int confirmIndex_ = -1;
  QString confirmText_;
};

}  // namespace vex
