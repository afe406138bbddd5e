// The campaign manifest: columns, rows left out by line number, paths
// relative to the manifest, and the run's options overridden per row.
#include <gtest/gtest.h>

#include <string>

#include "photo/PhotoSettings.h"
#include "pipeline/Manifest.h"
#include "sun/SolarPosition.h"

namespace duroridu {
namespace {

TEST(Manifest, RowsColumnsAndBadRowsByLine) {
  const std::string text =
      "\xEF\xBB\xBFPlot,PATH,date,Threshold,zonal\r\n"
      "A,img/1.jpg,2026-06-01,,\r\n"
      "\r\n"
      "B,\"odd, name.JPG\",,120,true\n"
      ",x.jpg,,,\n"              // line 5: no plot
      "A,2.jpg,2026-13-01,,\n"   // line 6: no such month
      "\"A\",\"a\nb.txt\",,,\n"  // lines 7-8: a quoted line break
      "C,y.jpg,,,,extra\n";      // line 9: a field too many
  const Manifest manifest = ParseManifest(text, "/data/");
  ASSERT_EQ(manifest.Rows.size(), 3U);
  EXPECT_EQ(manifest.Rows[0].Line, 2);
  EXPECT_EQ(manifest.Rows[0].Resolved, "/data/img/1.jpg");
  EXPECT_EQ(manifest.Rows[0].Fields,
            (std::vector<std::pair<std::string, std::string>>{{"date", "2026-06-01"}}));
  EXPECT_EQ(manifest.Rows[1].Path, "odd, name.JPG");
  EXPECT_EQ(manifest.Rows[1].Options,
            (std::vector<std::pair<std::string, std::string>>{{"threshold", "120"}, {"zonal", "true"}}));
  EXPECT_EQ(manifest.Rows[2].Line, 7);
  EXPECT_EQ(manifest.Rows[2].Path, "a\nb.txt");
  ASSERT_EQ(manifest.Problems.size(), 3U);
  EXPECT_EQ(manifest.Problems[0].Text, "line 5: no plot; row left out");
  EXPECT_EQ(manifest.Problems[1].Line, 6);
  EXPECT_NE(manifest.Problems[1].Text.find("date takes YYYY-MM-DD"), std::string::npos);
  EXPECT_EQ(manifest.Problems[2].Text, "line 9: 6 fields, the header has 5; row left out");
}

TEST(Manifest, AManifestThatCannotBeUsedIsRefusedWhole) {
  for (const char* text : {"", "\n\n", "plot,file\nA,x.jpg\n", "plot,path,colour\n", "plot,path,Plot\n",
                           "plot,path\nA,\"x.jpg\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseManifest(text, ""), ManifestError);
  }
  EXPECT_THROW(ReadManifest("/nonexistent/manifest.csv"), ManifestError);
}

// A row's options override the run's, applied in the table's order; a row
// whose value is refused is left out by its line; plots keep the order of
// their first row; files are files and photos photos by their endings.
TEST(Manifest, CampaignPlotsInOrderWithEachRowsSettings) {
  const Manifest manifest = ParseManifest(
      "plot,path,threshold,rings\n"
      "B,b1.jpg,,\n"
      "A,a1.tif,100,\n"
      "B,b2.png,,4\n"
      "A,a2.jpg,,ninety\n"
      "C,c.txt,,\n",
      "m/");
  const Campaign campaign =
      MakeCampaign(manifest, {{"threshold", "otsu"}, {"rings", "6"}}, OptionSpelling::CommandLine);
  ASSERT_EQ(campaign.Plots.size(), 3U);
  EXPECT_EQ(campaign.Photos, 4U);
  EXPECT_EQ(campaign.Plots[0].name, "B");
  const PlotMembers& b = *campaign.Plots[0].plot;
  ASSERT_EQ(b.Sources.size(), 2U);
  EXPECT_EQ(b.Sources[0].path, "m/b1.jpg");
  EXPECT_EQ(b.Sources[0].name, "b1.jpg");
  EXPECT_EQ(b.Sources[0].photo.Rings, 6);
  EXPECT_EQ(b.Sources[1].photo.Rings, 4);
  EXPECT_EQ(b.Info[1].Line, 4);
  const PlotMembers& a = *campaign.Plots[1].plot;
  ASSERT_EQ(a.Sources.size(), 1U);
  EXPECT_EQ(a.Sources[0].photo.Threshold, "manual");
  EXPECT_EQ(a.Sources[0].photo.ManualThreshold, 100);
  EXPECT_EQ(campaign.Plots[2].plot->Sources[0].kind, MeasurementSource::Kind::File);
  ASSERT_EQ(campaign.Problems.size(), 1U);
  EXPECT_EQ(campaign.Problems[0].Line, 5);
  EXPECT_NE(campaign.Problems[0].Text.find("--rings"), std::string::npos);
}

// A row's date, time and place give its photo the sun of FIPAR (the clock
// the site's mean solar time); its own solar_zenith wins, a sun below the
// horizon gives none, and a row without a place keeps the run's.
TEST(Manifest, ARowsDateTimeAndPlaceGiveItsSun) {
  const Manifest manifest = ParseManifest(
      "plot,path,date,time,latitude,longitude,solar_zenith\n"
      "A,noon.jpg,2024-06-21,12:00,52,5,\n"
      "A,own.jpg,2024-06-21,12:00,52,5,40\n"
      "A,night.jpg,2024-06-21,00:30,52,5,\n"
      "A,nowhere.jpg,2024-06-21,12:00,,,\n",
      "");
  const Campaign campaign = MakeCampaign(manifest, {{"solar-zenith", "25"}}, OptionSpelling::CommandLine);
  ASSERT_EQ(campaign.Plots.size(), 1U);
  const std::vector<MeasurementSource>& rows = campaign.Plots[0].plot->Sources;
  ASSERT_EQ(rows.size(), 4U);
  sun::Site site;
  site.latitude = 52;
  site.longitude = 5;
  const double noon = sun::SolarPosition({2024, 6, 21}, 12, 5 / 15.0, site).zenith;
  ASSERT_TRUE(rows[0].photo.SolarZenith);
  EXPECT_DOUBLE_EQ(*rows[0].photo.SolarZenith, noon);
  EXPECT_NEAR(noon, 52 - 23.44, 0.1);  // the summer solstice's noon at 52 degrees north
  EXPECT_EQ(rows[1].photo.SolarZenith, 40.0);
  EXPECT_FALSE(rows[2].photo.SolarZenith);
  EXPECT_EQ(rows[3].photo.SolarZenith, 25.0);
}

}  // namespace
}  // namespace duroridu
