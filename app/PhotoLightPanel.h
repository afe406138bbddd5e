// The Photograph window's "Light" panel: the site (latitude, longitude,
// elevation, the clock's UTC offset), the period, the azimuth of the image
// top and the diffuse sky's model, and what the light library makes of the
// photo on view with them: canopy openness, the indirect, direct and global
// site factors, the gap light index and the radiation above and below the
// canopy over the period (MJ m-2, and mol m-2 of PAR). The sun's tracks of
// the period's first, middle and last day are drawn over the photo.
// It computes nothing itself: the photo's sky grid, the light and the
// tracks come from light/ (PhotoLight.h, LightRegime.h) on a worker where
// the latest request wins, the fields are read by the light options'
// parser, and its refusals are told in the panel's words.
#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "light/LightRegime.h"
#include "light/PhotoLight.h"
#include "photo/ClassifiedImage.h"
#include "photo/PhotoAnalysis.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TLatestJob;
struct TLightJob;

class TPhotoLightPanel : public QGroupBox {
  Q_OBJECT

 public:
  // `view` is the widget the photo is drawn in (TPhotoView); the tracks are
  // drawn over it.
  TPhotoLightPanel(QWidget* parent, QWidget* view);
  ~TPhotoLightPanel() override;

  // The photo on view: its decoded plane and the settings of its analysis,
  // or none (nullptr). A new light is computed when the sky grid of these
  // settings or the plane differ from the last.
  void SetPhoto(std::shared_ptr<const duroridu::photo::ChannelPlane> plane,
                const duroridu::photo::PhotoSettings* settings, const QString& path);
  // True while the panel is open (its group checked).
  bool Open() const { return isChecked(); }
  // True until the latest request to the worker is done.
  bool Busy() const;
  // The light of the photo on view with the fields' settings; nullptr while
  // there is none (the status line tells why) or it is under way.
  const duroridu::light::LightResult* Result() const { return result_ ? &*result_ : nullptr; }
  // The settings the result was computed with.
  const duroridu::light::LightSettings& Settings() const { return settings_; }
  // The sun's tracks over the photo (photo pixels); empty without a result.
  const std::vector<duroridu::photo::ImagePath>& Tracks() const { return tracks_; }
  // The figures as the clipboard receives them: tab-separated, in full.
  QString ResultText() const;
  QString Status() const;
  // Every field to its default (the site and period are emptied).
  void RestoreDefaults();

  QLineEdit* LatitudeEdit = nullptr;
  QLineEdit* LongitudeEdit = nullptr;
  QLineEdit* ElevationEdit = nullptr;
  QLineEdit* OffsetEdit = nullptr;
  QLineEdit* FromDateEdit = nullptr;
  QLineEdit* ToDateEdit = nullptr;
  QLineEdit* NorthEdit = nullptr;
  QComboBox* SkyBox = nullptr;
  QTableWidget* Table = nullptr;
  QPushButton* CopyButton = nullptr;

 signals:
  // A worker's outcome is on view, or the fields were refused (tests wait
  // for it).
  void Shown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Arrange();
  // The fields through the light options' parser; nothing, with the reason
  // on the status line, when one is not accepted.
  std::optional<duroridu::light::LightSettings> SettingsFromFields();
  // A new light for the photo and the fields, on the worker.
  void Recompute();
  void JobDone(TLightJob& job, bool latest);
  void ShowResult();
  void SetStatus(const QString& text, bool error);
  void Copy();
  void SaveSettings() const;
  void RestoreSettings();

  QWidget* view_ = nullptr;
  QWidget* overlay_ = nullptr;  // the tracks over the view
  QWidget* body_ = nullptr;     // hidden while the group is not checked
  QLabel* status_ = nullptr;

  std::shared_ptr<const duroridu::photo::ChannelPlane> plane_;
  std::optional<duroridu::photo::PhotoSettings> grid_;  // of the photo on view
  std::string gridText_;                                // its description, to tell a change
  std::string name_;
  std::optional<duroridu::light::LightResult> result_;
  duroridu::light::LightSettings settings_;
  std::vector<duroridu::photo::ImagePath> tracks_;
  // The sky map of the last outcome, of that plane and grid.
  std::shared_ptr<const duroridu::light::PhotoSky> sky_;
  std::shared_ptr<const duroridu::photo::ChannelPlane> skyPlane_;
  std::string skyText_;
  TLatestJob* jobs_ = nullptr;
  bool updating_ = false;
};
