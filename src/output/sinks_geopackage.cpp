// The sinks as a GeoPackage: an SQLite database, built in memory, with one
// point layer "sinks" and the spatial reference of the grid.
#include "output/sinks_geopackage.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>

#include "support/messages.hpp"

namespace sinkmark {

namespace {

// "GPKG", and version 1.3.0.
constexpr std::int32_t APPLICATION_ID = 0x47504B47;
// Major times 10000, plus minor times 100, plus patch: 1.3.0 gives 10300.
constexpr int USER_VERSION = 10300;
// The reference that every GeoPackage holds for data without one.
constexpr std::int32_t UNDEFINED_CARTESIAN = -1;
// The code under which the grid's own projection is kept, organisation "NONE".
constexpr std::int32_t GRID_PROJECTION = 100000;

// The fields' types are those of the GeoPackage: MEDIUMINT holds 32 bits,
// FLOAT a 32-bit real, DOUBLE a 64-bit one.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL PRIMARY KEY,
  organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL,
  description TEXT);
CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY,
  data_type TEXT NOT NULL,
  identifier TEXT UNIQUE,
  description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE,
  srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL,
  column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL,
  z TINYINT NOT NULL,
  m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE sinks (
  "fid" INTEGER PRIMARY KEY,
  "geom" POINT,
  "id" MEDIUMINT,
  "col" MEDIUMINT,
  "row" MEDIUMINT,
  "x" DOUBLE,
  "y" DOUBLE,
  "elevation" FLOAT,
  "kind" TEXT,
  "records" MEDIUMINT,
  "crossings" MEDIUMINT);
)sql";

// Well-known text for EPSG 4326, whose row add_spatial_references adds whatever the grid's
// projection is.
constexpr const char* WGS84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

// One row of gpkg_spatial_ref_sys, its members in the order of the insert's parameters. The
// definition owns its text because the grid's is made at run time; the plain pointers must point
// to text that outlives the row, as literals do.
struct SpatialReference {
  const char* name;
  std::int32_t srs_id;
  const char* organization;
  std::int32_t code;
  std::string definition;
  const char* description;
};

// sqlite3_close refuses to close while statements are unfinalized, so each Statement must be gone
// before its Database. The functions below keep theirs local for that reason.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;
// The serialized image is memory from SQLite's own allocator, so it goes back through
// sqlite3_free, not delete.
struct FreeImage {
  void operator()(unsigned char* image) const { sqlite3_free(image); }
};

// An in-memory database whose every failure stops the run.
class Database {
 public:
  // The name is kept for failure messages; nothing is opened under it.
  explicit Database(const std::string& name) : name_(name) {
    sqlite3* db = nullptr;
    const int status = sqlite3_open(":memory:", &db);
    // Taken over before the check: a failed open can still return a handle, which has to be closed
    // and which holds the reason for the failure.
    db_.reset(db);
    check(status);
  }

  // Call it directly after the SQLite call it judges, as the message is that of the connection's
  // latest call. SQLITE_ROW counts as a failure too, so a statement that returns rows cannot go
  // through step. Without a handle, the status alone supplies the reason.
  void check(int status) const {
    if (status == SQLITE_OK || status == SQLITE_DONE) return;
    const char* reason = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(status);
    throw data_failure(name_, std::string("cannot build the GeoPackage: ") + reason);
  }
  void execute(const char* sql) const {
    check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
  }
  // Compiles the first statement of the text alone; anything after it would be ignored.
  Statement prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr));
    return Statement(statement);
  }
  // Runs a statement whose parameters are bound, and readies it for the next row.
  void step(const Statement& statement) const {
    check(sqlite3_step(statement.get()));
    check(sqlite3_reset(statement.get()));
    // A reset keeps the old bindings. Clearing them makes a parameter that the next row leaves
    // unbound NULL, rather than the value of the row before.
    check(sqlite3_clear_bindings(statement.get()));
  }
  // The database file's bytes.
  std::string bytes() const {
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, FreeImage> image(
        sqlite3_serialize(db_.get(), "main", &size, 0));
    // Serialising an in-memory database fails only for want of memory.
    if (!image) throw allocation_failure();
    // The size is passed because the image contains zero bytes, at which a plain C string would
    // end.
    return std::string(reinterpret_cast<const char*>(image.get()), static_cast<std::size_t>(size));
  }

  // Callers convert to std::int64_t explicitly: a 32-bit integer would be ambiguous between this
  // overload and the one for double. Parameter indexes count from 1.
  void bind(const Statement& s, int index, std::int64_t value) const {
    check(sqlite3_bind_int64(s.get(), index, value));
  }
  void bind(const Statement& s, int index, double value) const {
    check(sqlite3_bind_double(s.get(), index, value));
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries that are gone
  // before step runs, so a kept pointer would dangle.
  void bind(const Statement& s, int index, const std::string& text) const {
    check(sqlite3_bind_text(s.get(), index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  // Has a name of its own because text and bytes are both std::string, which an overload could not
  // tell apart.
  void bind_blob(const Statement& s, int index, const std::string& bytes) const {
    check(sqlite3_bind_blob(s.get(), index, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
  }

 private:
  std::string name_;
  std::unique_ptr<sqlite3, CloseDatabase> db_;
};

// Appends the low count bytes of value, lowest first, whatever the machine's byte order: 100000
// (0x186A0) in 4 bytes gives A0 86 01 00. The count must not exceed 8, the width of value.
void put_bytes(std::string& blob, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A point in the GeoPackage geometry format: the header ("GP", version 0,
// flags for little-endian without an envelope, the reference's id), then the
// point as little-endian WKB.
std::string point_geometry(double x, double y, std::int32_t srs_id) {
  constexpr char LITTLE_ENDIAN_NO_ENVELOPE = 0x01;
  constexpr std::uint32_t WKB_POINT = 1;
  std::string blob = "GP";
  blob += '\0';
  blob += LITTLE_ENDIAN_NO_ENVELOPE;
  // The cast keeps the bit pattern of a negative id: -1 becomes FF FF FF FF.
  put_bytes(blob, static_cast<std::uint32_t>(srs_id), 4);
  // The WKB part states its byte order again, apart from the header's flag. In all the blob has 29
  // bytes: 8 of header and 21 of WKB.
  blob += '\x01';
  put_bytes(blob, WKB_POINT, 4);
  put_bytes(blob, std::bit_cast<std::uint64_t>(x), 8);
  put_bytes(blob, std::bit_cast<std::uint64_t>(y), 8);
  return blob;
}

// The grid's projection without the line end that a .prj file may carry.
std::string projection_definition(std::string text) {
  // Strips from the end only, so a text ending in "]\r\n" ends in "]" and line breaks inside it
  // stay.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Adds the three references that a GeoPackage must hold, then the grid's own when there is a
// projection. It runs before add_layer, whose rows refer to these ids.
void add_spatial_references(const Database& db, const std::optional<std::string>& projection) {
  std::vector<SpatialReference> references = {
      {"Undefined cartesian SRS", UNDEFINED_CARTESIAN, "NONE", UNDEFINED_CARTESIAN, "undefined",
       "undefined cartesian coordinate reference system"},
      {"Undefined geographic SRS", 0, "NONE", 0, "undefined",
       "undefined geographic coordinate reference system"},
      {"WGS 84 geodetic", 4326, "EPSG", 4326, WGS84,
       "longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid"},
  };
  if (projection) {
    references.push_back({"elevation grid", GRID_PROJECTION, "NONE", GRID_PROJECTION,
                          projection_definition(*projection),
                          "the projection file beside the elevation grid"});
  }
  const Statement insert = db.prepare(
      "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, "
      "organization_coordsys_id, definition, description) VALUES (?, ?, ?, ?, ?, ?)");
  for (const SpatialReference& reference : references) {
    db.bind(insert, 1, std::string(reference.name));
    db.bind(insert, 2, std::int64_t{reference.srs_id});
    db.bind(insert, 3, std::string(reference.organization));
    db.bind(insert, 4, std::int64_t{reference.code});
    db.bind(insert, 5, reference.definition);
    db.bind(insert, 6, std::string(reference.description));
    db.step(insert);
  }
}

// Registers the sinks table as a feature layer: its row in gpkg_contents first, then the geometry
// column that refers to that row. last_change is not in the insert, so the schema's default, the
// current time, fills it.
void add_layer(const Database& db, const std::vector<SinkPoint>& points, const GridHeader& grid,
               std::int32_t srs_id) {
  const Statement contents = db.prepare(
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, min_y, "
      "max_x, max_y, srs_id) VALUES ('sinks', 'features', 'sinks', "
      "'the sink cell of every road segment', ?, ?, ?, ?, ?)");
  // Without points the four bounds stay unbound and are stored as NULL, instead of the infinities
  // the search starts from.
  if (!points.empty()) {
    // Starting from infinities lets the first point set all four bounds. They enclose cell
    // centres, not cell edges: centres at x 5 and 25 give min_x 5 and max_x 25, and a single point
    // gives equal bounds.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const SinkPoint& point : points) {
      const double x = cell_centre_x(grid, point.col);
      const double y = cell_centre_y(grid, point.row);
      min_x = std::min(min_x, x);
      min_y = std::min(min_y, y);
      max_x = std::max(max_x, x);
      max_y = std::max(max_y, y);
    }
    db.bind(contents, 1, min_x);
    db.bind(contents, 2, min_y);
    db.bind(contents, 3, max_x);
    db.bind(contents, 4, max_y);
  }
  db.bind(contents, 5, std::int64_t{srs_id});
  db.step(contents);
  const Statement column = db.prepare(
      "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, "
      "m) VALUES ('sinks', 'geom', 'POINT', ?, 0, 0)");
  db.bind(column, 1, std::int64_t{srs_id});
  db.step(column);
}

// Inserts a row per point through one prepared statement, with the x and y columns and the
// geometry made from the same cell centre.
void add_points(const Database& db, const std::vector<SinkPoint>& points, const GridHeader& grid,
                std::int32_t srs_id) {
  const Statement insert = db.prepare(
      "INSERT INTO sinks (\"fid\", \"geom\", \"id\", \"col\", \"row\", \"x\", \"y\", "
      "\"elevation\", \"kind\", \"records\", \"crossings\") "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const SinkPoint& point : points) {
    const double x = cell_centre_x(grid, point.col);
    const double y = cell_centre_y(grid, point.row);
    // The sink's id is also the primary key, so two points with the same id would fail the insert
    // and stop the run.
    db.bind(insert, 1, std::int64_t{point.id});
    db.bind_blob(insert, 2, point_geometry(x, y, srs_id));
    db.bind(insert, 3, std::int64_t{point.id});
    db.bind(insert, 4, std::int64_t{point.col});
    db.bind(insert, 5, std::int64_t{point.row});
    db.bind(insert, 6, x);
    db.bind(insert, 7, y);
    db.bind(insert, 8, static_cast<double>(point.elevation));
    db.bind(insert, 9, std::string(point.kind == SinkKind::stream ? "stream" : "lowest"));
    db.bind(insert, 10, std::int64_t{point.records});
    db.bind(insert, 11, std::int64_t{point.crossings});
    db.step(insert);
  }
}

}  // namespace

// Builds the whole database in memory and returns its bytes; a failure on the way throws, and the
// database is released with db.
std::string sinks_geopackage(const std::string& name, const std::vector<SinkPoint>& points,
                             const GridHeader& grid, const std::optional<std::string>& projection) {
  const Database db(name);
  db.execute(("PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
              "; PRAGMA user_version = " + std::to_string(USER_VERSION) + ";")
                 .c_str());
  // One transaction covers the schema and all the rows, which spares a commit for each insert.
  db.execute("BEGIN");
  db.execute(SCHEMA);
  add_spatial_references(db, projection);
  // The same id goes into gpkg_contents, gpkg_geometry_columns and each geometry's header, so the
  // three agree: 100000 with a projection, -1 without.
  const std::int32_t srs_id = projection ? GRID_PROJECTION : UNDEFINED_CARTESIAN;
  add_layer(db, points, grid, srs_id);
  add_points(db, points, grid, srs_id);
  db.execute("COMMIT");
  return db.bytes();
}

}  // namespace sinkmark
