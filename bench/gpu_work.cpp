// qor_gpu_work: records the draws of one steady frame of the grid skin with
// its default parameters, and of frames with full debris pools of Sparks and
// of Gas Fire, plus the benchmark's pass-through copy; writes each draw's
// fragment program as built, its uniform values and the pixels it shaded for
// bench/gpu_work_table.py, which counts the programs' work.
//
// Usage: qor_gpu_work --out DIR [--size WxH] [--all-cases | --cases A,B]
// Writes DIR/draws.tsv (one line per draw), DIR/program_N.frag and .vert,
// DIR/draw_N.uniforms and DIR/known_passes.txt (every pass name it knows).
// --all-cases: also Motion, Volume 3D and every material at Debris 1 with a
// full pool (for bench/gpu_cost_table.py); --cases: only the named ones of
// those (e.g. "Motion,Gas Fire"), with the default frame and the copy.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/debris/material_table.h"
#include "debris_pool.h"
#include "gl_draw_recorder.h"
#include "performer_effect.h"
#include "kit/gl_loader.h"
#include "shader_sources.h"

namespace {

constexpr const char* kProgram = "qor_gpu_work";
// A still performer, as the debris benchmark uses: the pool holds only what
// is written.
constexpr double kStillSeconds = 3.0;
// Frame calls before the recorded one: every warm-up counter has run out and
// every lazily built program exists.
constexpr int kWarmUpFrames = 5;

// The pass programs by their texts: a program is named after the one whose
// first comment line it contains (the assembly may rewrite code, never
// comments). A program none of them matches is still recorded, named after
// its own first comment line.
struct NamedText {
  const char* name;
  const char* text;
};
const NamedText kPassTexts[] = {
    {"input stabilisation", qor::shaders::kInputStabilise},
    {"motion reveal", qor::shaders::kMotionReveal},
    {"mask field", qor::shaders::kMaskField},
    {"field blur", qor::shaders::kFieldBlur},
    {"field stabilisation", qor::shaders::kFieldStabilise},
    {"motion field", qor::shaders::kMotionField},
    {"flow terms", qor::shaders::kFlowTerms},
    {"body physics", qor::shaders::kBodyPhysics},
    {"inertia low-pass", qor::shaders::kInertiaFS},
    {"history copy", qor::shaders::kEchoCopy},
    {"pre (effect)", qor::shaders::kPreMain},
    {"state (effect)", qor::shaders::kStateMain},
    {"main (effect)", qor::shaders::kMainWrapper},
    {"blit", qor::shaders::kBlit},
    {"debris simulate", qor::shaders::kDebrisSimulate},
    {"debris atlas", qor::shaders::kDebrisAtlas},
    {"debris bin", qor::shaders::kDebrisBin},
    {"debris backdrop", qor::shaders::kDebrisBackdrop},
    {"debris render", qor::shaders::kDebrisRender},
};

std::string FirstComment(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("//", 0) == 0) return line;
  }
  return std::string();
}

// Name and variant: the first block of "#define NAME" / "#define NAME 1"
// lines that are not the matched text's own.
void NameProgram(const std::string& text, std::string* name, std::string* variant) {
  std::string own;
  name->clear();
  for (const NamedText& t : kPassTexts) {
    const std::string key = FirstComment(t.text);
    if (!key.empty() && text.find(key + "\n") != std::string::npos) {
      *name = t.name;
      own = t.text;
      break;
    }
  }
  if (name->empty()) {
    const std::string comment = FirstComment(text);
    *name = comment.empty() ? "? unnamed" : "? " + comment.substr(2, 30);
  }
  variant->clear();
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    const bool isDefine = line.rfind("#define ", 0) == 0;
    if (inBlock && !isDefine) break;
    if (!isDefine || own.find(line + "\n") != std::string::npos) continue;
    inBlock = true;
    std::istringstream words(line.substr(8));
    std::string word, value;
    words >> word >> value;
    if (value.empty() || value == "1") *variant += (variant->empty() ? "" : ",") + word;
    else if (value != "0") *variant += (variant->empty() ? "" : ",") + word + "=" + value;
  }
  if (variant->empty()) *variant = "-";
}

class Writer {
 public:
  explicit Writer(std::string dir) : dir_(std::move(dir)), table_(dir_ + "/draws.tsv") {
    table_ << "case\tdraw\tpass\tvariant\tviewport\tvertices\tinstances\tsamples\ttile_pixels\t"
              "mask_bits_per_pixel\tprogram_file\tuniform_file\tbytes_written_per_pixel\tbytes_read\n";
  }
  bool ok() const { return table_.good(); }

  // False when a draw's program text was not seen (a program made some
  // other way than glShaderSource and glAttachShader): it could not be counted.
  bool Add(const char* label, const std::vector<qorbench::DrawRecord>& draws) {
    for (const qorbench::DrawRecord& d : draws) {
      const std::string text = qorbench::DrawRecorder::FragmentText(d.program);
      if (text.empty()) {
        std::fprintf(stderr, "%s: %s: no fragment text seen for program %u\n", kProgram, label, d.program);
        return false;
      }
      const std::string programFile = "program_" + std::to_string(d.program) + ".frag";
      if (written_.insert(d.program).second) {
        std::ofstream(dir_ + "/" + programFile) << text;
        std::ofstream(dir_ + "/program_" + std::to_string(d.program) + ".vert")
            << qorbench::DrawRecorder::VertexText(d.program);
      }
      const std::string uniformFile = "draw_" + std::to_string(count_) + ".uniforms";
      std::ofstream uniforms(dir_ + "/" + uniformFile);
      for (const qorbench::UniformValue& u : d.uniforms) {
        uniforms << u.type << '\t' << u.name;
        for (double v : u.values) uniforms << '\t' << qorbench::Format("%.9g", v);
        uniforms << '\n';
      }
      std::string name, variant;
      NameProgram(text, &name, &variant);
      table_ << label << '\t' << count_ << '\t' << name << '\t' << variant << '\t' << d.viewport[2] << 'x'
             << d.viewport[3] << '\t' << d.vertices << '\t' << d.instances << '\t' << d.samples << '\t'
             << qorbench::Format("%.0f", d.tilePixels) << '\t' << qorbench::Format("%.4f", d.maskBitsPerPixel)
             << '\t' << programFile << '\t' << uniformFile << '\t' << d.bytesWrittenPerPixel << '\t'
             << qorbench::Format("%.0f", d.bytesRead) << '\n';
      ++count_;
    }
    return true;
  }

 private:
  std::string dir_;
  std::ofstream table_;
  std::set<GLuint> written_;
  int count_ = 0;
};

// Warm-up calls, one recorded frame call and one more that counts every
// fragment of the frame in one query: the recorded draws must add up to it,
// or the recorder missed a draw (a draw call it does not catch). The pool, when given, is written before
// every call.
bool RecordFrame(qorbench::PerformerEffect& effect, const qorbench::Pool* pool, Writer& out, const char* label) {
  qor::debris::DebrisSystem& debris = effect.effect().Debris();
  auto frame = [&] {
    if (pool != nullptr && debris.HasState()) qorbench::WritePool(debris, *pool);
    return effect.Frame();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!frame()) return false;
  }
  qorbench::DrawRecorder::SetRecording(true);
  const bool recorded = frame();
  qorbench::DrawRecorder::SetRecording(false);
  const std::vector<qorbench::DrawRecord> draws = qorbench::DrawRecorder::TakeDraws();
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  const bool checked = frame();
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 whole = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &whole);
  glDeleteQueries(1, &query);
  if (!recorded || !checked) return false;
  uint64_t sum = 0;
  for (const qorbench::DrawRecord& d : draws) sum += d.samples;
  // A pool with turbulence moves differently from call to call (the
  // simulation's seed follows the frame counter), so the binning pass keeps
  // a few more or fewer fragments; a missed pass would be far more.
  const double slack = pool != nullptr ? 0.005 * static_cast<double>(whole) : 0.0;
  if (std::fabs(static_cast<double>(sum) - static_cast<double>(whole)) > slack) {
    std::fprintf(stderr, "%s: %s: the recorded draws shaded %llu fragments, the whole frame %llu\n", kProgram, label,
                 static_cast<unsigned long long>(sum), static_cast<unsigned long long>(whole));
    return false;
  }
  return out.Add(label, draws);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int width = 1920, height = 1080;
  bool allCases = false;
  std::vector<std::string> named;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--all-cases") == 0) {
      allCases = true;
    } else if (std::strcmp(argv[i], "--cases") == 0 && hasValue) {
      std::istringstream list(argv[++i]);
      std::string name;
      while (std::getline(list, name, ',')) named.push_back(name);
    } else if (std::strcmp(argv[i], "--out") == 0 && hasValue) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0 && hasValue &&
               std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      ++i;
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: %s --out DIR [--size WxH] [--all-cases | --cases A,B]   (default 1920x1080; DIR must exist)\n",
                 kProgram);
    return 1;
  }
  qorbench::SelectHostTimeClock();
  auto context = qorbench::MakeContextOrDie(kProgram);
  // Before any program is built, so every fragment text is seen.
  if (!ffglex::LoadGLEntryPointsOnce()) {
    std::fprintf(stderr, "%s: cannot load the GL entry points\n", kProgram);
    return 2;
  }
  qorbench::DrawRecorder::Install();
  Writer out(dir);
  {
    std::ofstream known(dir + "/known_passes.txt");
    for (const NamedText& t : kPassTexts) known << t.name << '\n';
  }
  qorbench::PerformerEffect effect(width, height, kStillSeconds);
  qorbench::PassThrough copy;
  if (!out.ok() || !effect.ok() || !copy.Build()) {
    std::fprintf(stderr, "%s: cannot set up the effect at %dx%d or write to %s\n", kProgram, width, height, dir.c_str());
    return 4;
  }

  // The yardstick: one pass-through copy of the input into the framebuffer.
  qorbench::DrawRecorder::SetRecording(true);
  copy.Draw(effect.framebuffer(), width, height, effect.effect().CurrentMaskFieldTexture());
  qorbench::DrawRecorder::SetRecording(false);
  if (!out.Add("copy", qorbench::DrawRecorder::TakeDraws())) return 5;

  // Default parameters: "Material" None, so no debris.
  if (!RecordFrame(effect, nullptr, out, "default")) {
    std::fprintf(stderr, "%s: the default frame failed\n", kProgram);
    return 5;
  }

  // A case of the wider set runs when asked for by the start of its label.
  auto wanted = [&](const char* label) {
    if (allCases) return true;
    for (const std::string& n : named) {
      if (std::strncmp(label, n.c_str(), n.size()) == 0) return true;
    }
    return false;
  };
  // The options that add passes or change the main program, one at a time.
  {
    struct OptionCase {
      const char* label;
      const char* parameter;
      float on, off;
    };
    const OptionCase options[] = {{"Motion", "Motion_Mode", 1.0f, 0.0f}, {"Volume 3D", "Volume_3D", 1.0f, 0.0f}};
    for (const OptionCase& o : options) {
      if (!wanted(o.label)) continue;
      if (!effect.SetParameter(o.parameter, o.on) || !RecordFrame(effect, nullptr, out, o.label) ||
          !effect.SetParameter(o.parameter, o.off)) {
        std::fprintf(stderr, "%s: case \"%s\" failed\n", kProgram, o.label);
        return 5;
      }
    }
  }

  // Full pools, as the debris benchmark writes them ("Debris" 1).
  struct DebrisCase {
    const char* label;
    float option;  // "Material" option index
    int row;
  };
  const DebrisCase someCases[] = {{"Sparks, full pool", 9.0f, 7}, {"Gas Fire, full pool", 7.0f, 5}};
  // Every material: option m picks row m - 2.
  const DebrisCase everyCase[] = {{"Fragment, full pool", 2.0f, 0},  {"Solid, full pool", 3.0f, 1},
                                  {"Leaf Paper, full pool", 4.0f, 2}, {"Water, full pool", 5.0f, 3},
                                  {"Viscous, full pool", 6.0f, 4},   {"Gas Fire, full pool", 7.0f, 5},
                                  {"Light, full pool", 8.0f, 6},     {"Sparks, full pool", 9.0f, 7},
                                  {"Sand Dust, full pool", 10.0f, 8}, {"Digital, full pool", 11.0f, 9}};
  std::vector<DebrisCase> cases;
  if (allCases || !named.empty()) {
    for (const DebrisCase& c : everyCase) {
      if (wanted(c.label)) cases.push_back(c);
    }
  } else {
    cases.assign(std::begin(someCases), std::end(someCases));
  }
  if (!effect.SetParameter("Debris", 1.0f)) return 4;
  for (const DebrisCase& c : cases) {
    const qorbench::Pool pool =
        qorbench::MakePool(qor::debris::MaterialRow(c.row), true, 20240u + static_cast<uint32_t>(c.row));
    if (!effect.SetParameter("Material", c.option) || !RecordFrame(effect, &pool, out, c.label)) {
      std::fprintf(stderr, "%s: case \"%s\" failed\n", kProgram, c.label);
      return 5;
    }
  }
  return 0;
}
