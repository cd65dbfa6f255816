// The sinks files in every format, read back through GDAL: the points, their
// attributes, the CRS and its code, the extent, the spatial index, a null
// elevation; the files that go with each format, and the same bytes from two
// writings at one SOURCE_DATE_EPOCH.
#include "output/sinks_file.hpp"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "output/output_crs.hpp"

namespace sinkmark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

// A .prj of the kind that GDAL's ASCII grid writer leaves: ESRI WKT without a code.
const std::string UTM_33N = testing::UTM_33N_ESRI_WKT + "\r\n";
// A transverse Mercator projection that no CRS of GDAL's database matches.
const std::string CUSTOM =
    "PROJCS[\"basin grid\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
    "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",123456.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",15.3],PARAMETER[\"Scale_Factor\",0.9996],"
    "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
// An ArcInfo keyword projection file.
const std::string ARCINFO =
    "Projection    UTM\nZone          33\nDatum         WGS84\nSpheroid      WGS84\n"
    "Units         METERS\nZunits        NO\nParameters\n";

// Three columns of 30 m from easting 500000: the points lie at 500045 and
// 500075, northing 4100045.
const GridHeader GRID{3, 2, 500000, 4100000, 30, -9999, GridOrigin::corner};
// Ids 1 and 7 leave a gap, so a format that numbers its features 0, 1 or 1, 2 cannot pass for one
// that keeps the ids. The second point has no elevation, which must come back as null and not as a
// number. 4.5 is exact in binary, so it compares equal after the step from float to double.
const std::vector<SinkPoint> POINTS = {{1, 1, 0, 4.5f, SinkKind::stream, 3, 2},
                                       {7, 2, 0, std::nullopt, SinkKind::lowest, 1, 0}};

// Runs output_crs on the text as if it stood in dem.prj. What the call logs goes to a log of its
// own, which ends with this function, so a caller that wants the notice passes a string for it;
// with the default null pointer the notice is dropped.
std::optional<CrsDefinition> crs_of(const std::string& text, std::string* notice = nullptr) {
  const DeferredLog log;
  std::optional<CrsDefinition> crs = output_crs("dem.prj", text, SINKS_ARE, log.file());
  if (notice != nullptr) *notice = log.text();
  return crs;
}

// The CRS that GDAL reads from a definition's WKT.
std::optional<OGRSpatialReference> read_back(const std::optional<CrsDefinition>& definition) {
  // No definition and a WKT that GDAL refuses both give nullopt, so callers assert on the result
  // before they look into it.
  if (!definition) return std::nullopt;
  OGRSpatialReference crs;
  if (crs.importFromWkt(definition->wkt.c_str()) != OGRERR_NONE) return std::nullopt;
  return crs;
}

// A deleter for unique_ptr, since a GDAL dataset is released with GDALClose. unique_ptr does not
// call it for a null pointer, so a failed open needs no care here.
struct CloseDataset {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, CloseDataset>;

// The pointer is null when no vector driver opens the file. Layers and their spatial references
// belong to the dataset, so the returned handle must outlive each pointer taken from it.
Dataset open_vector(const fs::path& file) {
  return Dataset(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no fixed order. The sort is by byte, with capitals before small
  // letters: SINKS.SHP comes before SINKS.dbf, and the expected lists are written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the two points in the format that the file's name selects and expects a silent log, so a
// test that waits for a notice has to build its own SinksOutput.
void write_sinks(const fs::path& file, const std::optional<CrsDefinition>& crs,
                 std::optional<std::int64_t> date = std::nullopt) {
  const DeferredLog log;
  // The format is dereferenced unchecked, so the file's name must be one that sinks_format knows.
  SinksOutput output(FileOutputs{}, file.string(), *sinks_format(file.string()),
                     SinksLayerSettings{crs, date});
  output.write(POINTS, GRID, log.file());
  EXPECT_EQ(log.text(), "");
}

// The code of the CRS as a whole, not of a part such as its datum. Both a null CRS and a CRS
// without a code give an empty string, because a std::string must not be made from a null pointer;
// a test that has to tell the two apart checks the pointer first.
std::string authority_code(const OGRSpatialReference* crs) {
  const char* code = crs != nullptr ? crs->GetAuthorityCode(nullptr) : nullptr;
  return code != nullptr ? code : "";
}

TEST(SinksFiles, EveryFormatReadsBackThroughGdalWithItsPointsFieldsAndCrs) {
  const struct {
    const char* file;
    // Everything that the writing may leave in the directory, in the order that names_in sorts it.
    std::vector<std::string> files;
    // Whether the feature's FID must be the sink's id. Where this is false the FID is not checked,
    // and the id field alone identifies the sink.
    bool keeps_fid;
    // Whether the layer must report a fast spatial filter, GDAL's sign of a spatial index. The
    // shapefile has none here, and its list holds no index file.
    bool indexed;
  } cases[] = {
      {"sinks.gpkg", {"sinks.gpkg"}, true, true},
      {"sinks.geojson", {"sinks.geojson"}, true, false},
      {"sinks.fgb", {"sinks.fgb"}, false, true},
      {"sinks.shp", {"sinks.dbf", "sinks.prj", "sinks.shp", "sinks.shx"}, false, false},
      {"sinks.csv", {"sinks.csv", "sinks.csvt", "sinks.prj"}, false, false},
      // The sidecars in lower case, which GDAL finds first for either case.
      {"SINKS.SHP", {"SINKS.SHP", "SINKS.dbf", "SINKS.prj", "SINKS.shx"}, false, false},
      {"SINKS.CSV", {"SINKS.CSV", "SINKS.csvt", "SINKS.prj"}, false, false},
  };
  // GDAL opens nothing until its drivers are registered; a repeated call, as in the other tests,
  // does no harm.
  GDALAllRegister();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case, so that the listing shows the files of this format alone.
    const ScratchDir dir;
    write_sinks(dir / c.file, crs_of(UTM_33N));
    EXPECT_EQ(names_in(dir.path()), c.files);
    if (std::string_view(c.file).ends_with(".geojson")) {
      // GDAL names the EPSG code itself; a second member would leave readers to pick one.
      const std::string text = read_file(dir / c.file);
      // The assertion below has to stop a failed search: npos + 1 wraps to 0, and the second
      // search would then start again at the beginning of the text.
      const std::string::size_type first = text.find("\"crs\"");
      ASSERT_NE(first, std::string::npos);
      EXPECT_EQ(text.find("\"crs\"", first + 1), std::string::npos) << text;
    }
    const Dataset dataset = open_vector(dir / c.file);
    ASSERT_NE(dataset, nullptr);
    OGRLayer* layer = dataset->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPoint);
    // The projection text carries no code, so 32633 shows that the code was found by matching and
    // then survived the format.
    EXPECT_EQ(authority_code(layer->GetSpatialRef()), "32633");
    OGREnvelope extent;
    ASSERT_EQ(layer->GetExtent(&extent, TRUE), OGRERR_NONE);
    // Column 1 has its centre at 500000 + 1.5 * 30 = 500045 and column 2 at 500075. Row 0 is the
    // upper of two rows, so both points have the northing 4100000 + 1.5 * 30 = 4100045, and the
    // extent has no height.
    EXPECT_EQ(extent.MinX, 500045);
    EXPECT_EQ(extent.MaxX, 500075);
    EXPECT_EQ(extent.MinY, 4100045);
    EXPECT_EQ(extent.MaxY, 4100045);
    EXPECT_EQ(layer->TestCapability(OLCFastSpatialFilter) != 0, c.indexed);
    EXPECT_EQ(layer->GetFeatureCount(), 2);
    // FlatGeobuf keeps its features in the order of its spatial index.
    std::map<int, std::unique_ptr<OGRFeature>> features;
    layer->ResetReading();
    // GetNextFeature hands over ownership, which the map takes under the sink's id. A repeated id
    // would replace the earlier feature and leave the map one short, which the size check after
    // the loop catches.
    for (OGRFeature* feature; (feature = layer->GetNextFeature()) != nullptr;) {
      features[feature->GetFieldAsInteger("id")].reset(feature);
    }
    ASSERT_EQ(features.size(), POINTS.size());
    for (const SinkPoint& point : POINTS) {
      SCOPED_TRACE(point.id);
      // Indexing the map adds an empty entry for an id that was not read, so a missing sink shows
      // as a null pointer in the next check.
      const std::unique_ptr<OGRFeature>& feature = features[point.id];
      ASSERT_NE(feature, nullptr);
      if (c.keeps_fid) {
        EXPECT_EQ(feature->GetFID(), point.id);
      }
      const OGRPoint* geometry = feature->GetGeometryRef()->toPoint();
      // The comparison is exact: the coordinates must pass through every format, the text ones
      // too, without loss.
      EXPECT_EQ(geometry->getX(), cell_centre_x(GRID, point.col));
      EXPECT_EQ(geometry->getY(), cell_centre_y(GRID, point.row));
      EXPECT_EQ(feature->GetFieldAsInteger("col"), point.col);
      EXPECT_EQ(feature->GetFieldAsInteger("row"), point.row);
      EXPECT_EQ(feature->GetFieldAsDouble("x"), geometry->getX());
      EXPECT_EQ(feature->GetFieldAsDouble("y"), geometry->getY());
      const int elevation = feature->GetFieldIndex("elevation");
      // For sink 7 this must be false: its missing elevation may not turn into 0 or a nodata
      // number such as -9999.
      EXPECT_EQ(feature->IsFieldSetAndNotNull(elevation), point.elevation.has_value());
      if (point.elevation) {
        EXPECT_EQ(feature->GetFieldAsDouble(elevation), *point.elevation);
      }
      EXPECT_STREQ(feature->GetFieldAsString("kind"),
                   point.kind == SinkKind::stream ? "stream" : "lowest");
      EXPECT_EQ(feature->GetFieldAsInteger("records"), point.records);
      EXPECT_EQ(feature->GetFieldAsInteger("crossings"), point.crossings);
    }
  }
}

TEST(SinksFiles, ACrsWithoutACodeAndNoCrsReadBackAsWritten) {
  GDALAllRegister();
  const std::optional<CrsDefinition> custom_definition = crs_of(CUSTOM);
  ASSERT_TRUE(custom_definition);
  // The reference for the comparison is the definition as GDAL reads it, not the source text,
  // since the text is rewritten on the way.
  const std::optional<OGRSpatialReference> custom = read_back(custom_definition);
  ASSERT_TRUE(custom);
  for (const char* file : {"sinks.gpkg", "sinks.geojson", "sinks.fgb", "sinks.shp", "sinks.csv"}) {
    SCOPED_TRACE(file);
    const ScratchDir dir;
    write_sinks(dir / file, custom_definition);
    const Dataset dataset = open_vector(dir / file);
    const OGRSpatialReference* read = dataset->GetLayer(0)->GetSpatialRef();
    ASSERT_NE(read, nullptr);
    // IsSame compares the definitions and not their text, as the formats may store the WKT in
    // different forms.
    EXPECT_TRUE(read->IsSame(&*custom));
    EXPECT_EQ(authority_code(read), "");

    // A second directory, so that no .prj from the writing above can lend its CRS to the files
    // without one.
    const ScratchDir bare;
    write_sinks(bare / file, std::nullopt);
    EXPECT_FALSE(fs::exists(bare / "sinks.prj"));
    const Dataset bare_dataset = open_vector(bare / file);
    const OGRSpatialReference* none = bare_dataset->GetLayer(0)->GetSpatialRef();
    // A GeoPackage names its undefined CRS; GeoJSON without a CRS is WGS 84.
    if (std::string(file) == "sinks.gpkg") {
      EXPECT_STREQ(none->GetName(), "Undefined Cartesian SRS");
    } else if (std::string(file) == "sinks.geojson") {
      EXPECT_EQ(authority_code(none), "4326");
    } else {
      EXPECT_EQ(none, nullptr);
    }
  }
}

TEST(SinksCrs, TakesTheCodeOnlyAtFullConfidenceAndReadsArcInfoProjections) {
  OGRSpatialReference laea;
  laea.importFromEPSG(3035);
  char* laea_wkt = nullptr;
  laea.exportToWkt(&laea_wkt);
  // exportToWkt allocates the text, so it is copied here before CPLFree releases it.
  const std::string with_authority = laea_wkt;
  CPLFree(laea_wkt);
  const struct {
    const char* name;
    std::string text;
    std::string code;
  } cases[] = {
      {"ESRI WKT that GDAL matches", UTM_33N, "32633"},
      {"after a byte order mark", "\xEF\xBB\xBF" + UTM_33N, "32633"},
      {"WKT with its authority", with_authority, "3035"},
      {"WKT that nothing matches", CUSTOM, ""},
      // GDAL matches it to UTM zone 33N, below full confidence.
      {"ArcInfo keywords", ARCINFO, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string notice;
    // The code is looked up in the WKT that output_crs returned, after GDAL has parsed it again,
    // so it has to be part of that text.
    const std::optional<OGRSpatialReference> crs = read_back(crs_of(c.text, &notice));
    ASSERT_TRUE(crs);
    // A CRS without a code is still a full CRS and gives no notice.
    EXPECT_EQ(notice, "");
    EXPECT_TRUE(crs->IsProjected());
    EXPECT_EQ(authority_code(&*crs), c.code);
  }
  const std::optional<OGRSpatialReference> arcinfo = read_back(crs_of(ARCINFO));
  // The keywords name only the zone, so the meridian must have been worked out from it: 33 * 6 -
  // 183 = 15.
  EXPECT_DOUBLE_EQ(arcinfo->GetProjParm(SRS_PP_CENTRAL_MERIDIAN), 15);
}

TEST(SinksCrs, TextThatIsNoCrsGivesNoneAndANotice) {
  for (const std::string& text : {std::string(), std::string("garbage\n")}) {
    std::string notice;
    EXPECT_FALSE(crs_of(text, &notice));
    // The notice quotes the text with its line feed written as \x0a, so that it stays on one line;
    // for an empty text the quotes stand empty.
    EXPECT_EQ(notice,
              "sinkmark: dem.prj: not a coordinate reference system that GDAL reads, "
              "found \"" +
                  (text.empty() ? std::string() : "garbage\\x0a") +
                  "\"; the sinks are written without one\n");
  }
}

TEST(SinksFiles, AnOldProjectionFileIsLeftWithoutACrs) {
  const ScratchDir dir;
  testing::write_file(dir / "old.prj", "earlier");
  const DeferredLog log;
  // The settings hold no CRS, so this writing has no .prj of its own to put in place of old.prj. A
  // reader would still take old.prj as the CRS of old.csv, which is why the log must mention it.
  SinksOutput output(FileOutputs{}, (dir / "old.csv").string(), SinksFormat::csv,
                     SinksLayerSettings{});
  output.write(POINTS, GRID, log.file());
  EXPECT_EQ(read_file(dir / "old.prj"), "earlier");
  EXPECT_EQ(log.text(), "sinkmark: " + (dir / "old.prj").string() +
                            ": left as it was; it may not belong to these sinks\n");
}

TEST(SinksFiles, OneSourceDateGivesTheSameBytesInEveryFormat) {
  constexpr std::int64_t DATE = 981173106;  // 2001-02-03T04:05:06Z
  for (const char* file : {"sinks.gpkg", "sinks.geojson", "sinks.fgb", "sinks.shp", "sinks.csv"}) {
    SCOPED_TRACE(file);
    // Both files have the same name and only the directory differs, so a path that found its way
    // into the bytes would show as a difference.
    const ScratchDir first;
    const ScratchDir second;
    write_sinks(first / file, crs_of(UTM_33N), DATE);
    write_sinks(second / file, crs_of(UTM_33N), DATE);
    const std::vector<std::string> names = names_in(first.path());
    EXPECT_EQ(names, names_in(second.path()));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // Compared inside EXPECT_TRUE, so that a failure does not print whole binary files.
      EXPECT_TRUE(read_file(first / name) == read_file(second / name));
    }
    if (std::string(file) == "sinks.gpkg") {
      // Two quick writings could agree by sharing a clock reading, so the given date itself must
      // stand in the file.
      EXPECT_NE(read_file(first / file).find("2001-02-03T04:05:06.000Z"), std::string::npos);
    }
    // 2001 is 101 years after 1900, which is 0x65; the three bytes follow the file's first byte.
    if (std::string(file) == "sinks.shp") {
      // The .dbf's date of last change: years since 1900, month, day.
      EXPECT_EQ(read_file(first / "sinks.dbf").substr(1, 3), "\x65\x02\x03");
    }
  }
}

// The elevation is the 64-bit real of the table's text in every format, so
// that a filter on that text finds the sink whatever the format.
TEST(SinksFiles, AnElevationIsTheRealOfItsTextInEveryFormat) {
  GDALAllRegister();
  // The float nearest to 181.32 is about 181.3200073. Widened as it is to 64 bits it would not
  // equal 181.32, so the check below fails unless the value goes by way of its text.
  const std::vector<SinkPoint> points = {{1, 1, 0, 181.32f, SinkKind::lowest, 1, 0}};
  for (const char* file : {"sinks.csv", "sinks.gpkg", "sinks.geojson", "sinks.fgb", "sinks.shp"}) {
    SCOPED_TRACE(file);
    const ScratchDir dir;
    const DeferredLog log;
    SinksOutput output(FileOutputs{}, (dir / file).string(), *sinks_format(file),
                       SinksLayerSettings{});
    // The file is opened while output is still alive, so write itself must leave it complete and
    // not put that off to the destructor.
    output.write(points, GRID, log.file());
    const Dataset dataset = open_vector(dir / file);
    ASSERT_NE(dataset, nullptr);
    OGRLayer* layer = dataset->GetLayer(0);
    const std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->GetFieldAsDouble("elevation"), 181.32);
    // The count honours the filter, so 1 means that the stored value equals the number parsed from
    // the text; the widened float would give 0.
    EXPECT_EQ(layer->SetAttributeFilter("elevation = 181.32"), OGRERR_NONE);
    layer->ResetReading();
    EXPECT_EQ(layer->GetFeatureCount(), 1);
  }
}

}  // namespace
}  // namespace sinkmark
