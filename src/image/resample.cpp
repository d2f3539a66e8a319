#include "image/resample.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace folio::image::detail {

namespace {

// One RGBA pixel as four floats: GCC's vector extensions turn arithmetic on
// these into vector instructions without relying on the loop vectoriser.
typedef float Vec4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef std::uint8_t Byte4 __attribute__((vector_size(4)));
typedef std::uint8_t Byte16 __attribute__((vector_size(16)));
typedef std::uint16_t Short8 __attribute__((vector_size(16)));

constexpr double kPi = 3.14159265358979323846;

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi_x = kPi * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

// The weights of one axis: result sample o is the sum over k < count[o] of
// weights[o * stride + k] times source sample first[o] + k. Beyond count[o]
// the weights are 0 up to padded[o], a multiple of the padding asked for.
// first[o] and first[o] + count[o] never decrease with o.
struct Axis {
  int from = 0;
  int to = 0;
  int stride = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int> padded;
  std::vector<float> weights;

  int last(int o) const { return first[o] + count[o] - 1; }
  const float* weights_of(int o) const { return &weights[static_cast<std::size_t>(o) * stride]; }
};

Axis make_axis(int from, int to, int pad) {
  Axis axis;
  axis.from = from;
  axis.to = to;
  axis.first.resize(to);
  axis.count.resize(to);
  axis.padded.resize(to);
  const double scale = static_cast<double>(from) / to;
  const double stretch = std::max(scale, 1.0);
  const double support = 3.0 * stretch;
  // Sample i lies in the window of a centre c when |i + 0.5 - c| <= support.
  const int widest = static_cast<int>(2.0 * support) + 2;
  axis.stride = (widest + pad - 1) / pad * pad;
  axis.weights.assign(static_cast<std::size_t>(to) * axis.stride, 0.0f);
  std::vector<double> w;
  for (int o = 0; o < to; ++o) {
    if (from == to) {  // the same size: each sample stays itself
      axis.first[o] = o;
      axis.count[o] = 1;
      axis.padded[o] = pad;
      axis.weights[static_cast<std::size_t>(o) * axis.stride] = 1.0f;
      continue;
    }
    const double centre = (o + 0.5) * scale;
    const int lo = static_cast<int>(std::ceil(centre - support - 0.5));
    const int hi = static_cast<int>(std::floor(centre + support - 0.5));
    // Samples beyond an edge repeat the edge sample: their weights go to it.
    const int first = std::clamp(lo, 0, from - 1);
    const int last = std::clamp(hi, 0, from - 1);
    w.assign(static_cast<std::size_t>(last - first + 1), 0.0);
    double sum = 0;
    for (int i = lo; i <= hi; ++i) {
      const double weight = lanczos3((i + 0.5 - centre) / stretch);
      w[std::clamp(i, 0, from - 1) - first] += weight;
      sum += weight;
    }
    axis.first[o] = first;
    axis.count[o] = last - first + 1;
    axis.padded[o] = (axis.count[o] + pad - 1) / pad * pad;
    float* out = &axis.weights[static_cast<std::size_t>(o) * axis.stride];
    for (std::size_t k = 0; k < w.size(); ++k) out[k] = static_cast<float>(w[k] / sum);
  }
  return axis;
}

// The most result samples whose windows share one source sample.
int most_sharing(const Axis& axis) {
  int most = 1;
  int end = 0;
  for (int o = 0; o < axis.to; ++o) {
    end = std::max(end, o + 1);
    while (end < axis.to && axis.first[end] <= axis.last(o)) ++end;
    most = std::max(most, end - o);
  }
  return most;
}

// Taps of the horizontal filter are summed four at a time.
constexpr int kPad = 4;

// The memory of one thread.
struct Scratch {
  std::vector<std::uint8_t> rgbx;  // a row of RGB pixels with alpha added
  std::vector<Vec4> in;            // a source row, kPad - 1 zero samples after it
};

// The shuffles in widen() put zero bytes above each byte.
static_assert(std::endian::native == std::endian::little);

// `width` RGBA pixels to floats, four at a time.
void widen(const std::uint8_t* bytes, int width, Vec4* out) {
  const Byte16 zero_bytes{};
  const Short8 zero_shorts{};
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    Byte16 b;
    std::memcpy(&b, bytes + 4 * static_cast<std::size_t>(x), 16);
    const auto low = reinterpret_cast<Short8>(
        __builtin_shuffle(b, zero_bytes, Byte16{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}));
    const auto high = reinterpret_cast<Short8>(
        __builtin_shuffle(b, zero_bytes, Byte16{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}));
    const Short8 first_half{0, 8, 1, 9, 2, 10, 3, 11};
    const Short8 second_half{4, 12, 5, 13, 6, 14, 7, 15};
    out[x] = __builtin_convertvector(reinterpret_cast<Int4>(__builtin_shuffle(low, zero_shorts, first_half)), Vec4);
    out[x + 1] = __builtin_convertvector(reinterpret_cast<Int4>(__builtin_shuffle(low, zero_shorts, second_half)), Vec4);
    out[x + 2] = __builtin_convertvector(reinterpret_cast<Int4>(__builtin_shuffle(high, zero_shorts, first_half)), Vec4);
    out[x + 3] = __builtin_convertvector(reinterpret_cast<Int4>(__builtin_shuffle(high, zero_shorts, second_half)), Vec4);
  }
  for (; x < width; ++x) {
    const std::uint8_t* p = bytes + 4 * static_cast<std::size_t>(x);
    out[x] = Vec4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
  }
}

// Source row y as floats in scratch.in, colours premultiplied by alpha.
void load_row(const Pixels& source, int y, Scratch& scratch) {
  const int width = source.width;
  const std::uint8_t* p = source.data + static_cast<std::size_t>(y) * width * source.bands;
  if (source.bands == 3) {
    // Four bytes are copied at a time; the last pixel may have no byte after it.
    std::uint8_t* rgbx = scratch.rgbx.data();
    for (int x = 0; x < width - 1; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, p + 3 * static_cast<std::size_t>(x), 4);
      pixel |= 0xff000000u;
      std::memcpy(rgbx + 4 * static_cast<std::size_t>(x), &pixel, 4);
    }
    std::uint8_t* last = rgbx + 4 * static_cast<std::size_t>(width - 1);
    std::memcpy(last, p + 3 * static_cast<std::size_t>(width - 1), 3);
    last[3] = 255;
    p = rgbx;
  }
  Vec4* out = scratch.in.data();
  widen(p, width, out);
  if (source.bands == 4 && !source.opaque) {
    const Vec4 scale{1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 0.0f};
    const Vec4 keep_alpha{0.0f, 0.0f, 0.0f, 1.0f};
    for (int x = 0; x < width; ++x) {
      const Vec4 alpha = __builtin_shuffle(out[x], Int4{3, 3, 3, 3});
      out[x] *= alpha * scale + keep_alpha;
    }
  }
}

// Each weight in all four lanes: the horizontal filter then multiplies
// without a shuffle per tap (about a sixth faster).
std::vector<Vec4> broadcast(const std::vector<float>& weights) {
  std::vector<Vec4> out(weights.size());
  for (std::size_t i = 0; i < weights.size(); ++i) out[i] = Vec4{} + weights[i];
  return out;
}

// The row `in` filtered by `axis`, whose weights are given broadcast.
void filter_row(const Vec4* in, const Axis& axis, const Vec4* weights, Vec4* out) {
  for (int o = 0; o < axis.to; ++o) {
    const Vec4* w = weights + static_cast<std::size_t>(o) * axis.stride;
    const Vec4* s = in + axis.first[o];
    Vec4 a0{}, a1{}, a2{}, a3{};
    for (int k = 0; k < axis.padded[o]; k += 4) {
      a0 += s[k] * w[k];
      a1 += s[k + 1] * w[k + 1];
      a2 += s[k + 2] * w[k + 2];
      a3 += s[k + 3] * w[k + 3];
    }
    out[o] = (a0 + a1) + (a2 + a3);
  }
}

// sum = the sum over k < count of rows[k] * weights[k], summed in that order.
void sum_rows(const Vec4* const* rows, const float* weights, int count, int width, Vec4* sum) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {  // eight sums at once hide the adds' latency
    Vec4 s[8];
    for (int i = 0; i < 8; ++i) s[i] = rows[0][x + i] * weights[0];
    for (int k = 1; k < count; ++k) {
      const Vec4* row = rows[k] + x;
      const float w = weights[k];
      for (int i = 0; i < 8; ++i) s[i] += row[i] * w;
    }
    for (int i = 0; i < 8; ++i) sum[x + i] = s[i];
  }
  for (; x < width; ++x) {
    Vec4 s = rows[0][x] * weights[0];
    for (int k = 1; k < count; ++k) s += rows[k][x] * weights[k];
    sum[x] = s;
  }
}

// sum (+)= row * weight: the same sums as sum_rows, a row at a time.
void add_row(Vec4* sum, const Vec4* row, float weight, int width, bool first) {
  if (first) {
    for (int x = 0; x < width; ++x) sum[x] = row[x] * weight;
  } else {
    for (int x = 0; x < width; ++x) sum[x] += row[x] * weight;
  }
}

// Premultiplied float samples to 8-bit RGBA.
void store_row(const Vec4* in, int width, bool opaque, std::uint8_t* out) {
  const Vec4 zero{};
  const Vec4 full{255.0f, 255.0f, 255.0f, 255.0f};
  for (int x = 0; x < width; ++x) {
    Vec4 v = in[x];
    if (opaque) {
      v[3] = 255.0f;
    } else {
      const float alpha = std::clamp(v[3], 0.0f, 255.0f);
      const float k = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      v *= Vec4{k, k, k, 0.0f};
      v[3] = alpha;
    }
    v = v < zero ? zero : v;
    v = v > full ? full : v;
    const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(v + 0.5f, Int4), Byte4);
    std::memcpy(out + 4 * static_cast<std::size_t>(x), &bytes, 4);
  }
}

// The finished result rows of each part, for the thread that hands them on.
// It is woken every few rows and at each part's end, not for every row: a
// wake-up costs more than handing on one row.
class Progress {
 public:
  Progress(int parts, int rows_per_notice) : done_(parts), finished_(parts), rows_per_notice_(rows_per_notice) {}

  // Part `part` stored its next row (only its own thread calls this).
  void row_done(int part) {
    const int done = done_[part].fetch_add(1, std::memory_order_release) + 1;
    if (done % rows_per_notice_ == 0) notice();
  }
  // Part `part` ended, with all its rows stored or failed.
  void part_finished(int part) {
    finished_[part].store(true, std::memory_order_release);
    notice();
  }

  // The rows part `part` stored, from its first on.
  int done(int part) const { return done_[part].load(std::memory_order_acquire); }
  // Whether part `part` ended; done(part) is then final.
  bool finished(int part) const { return finished_[part].load(std::memory_order_acquire); }

  // The number of notices so far.
  unsigned notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // Sleeps until there are more notices than `seen`.
  void wait_beyond(unsigned seen) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return notices_ != seen; });
  }

 private:
  void notice() {
    {
      std::lock_guard lock(mutex_);
      ++notices_;
    }
    changed_.notify_one();
  }

  std::vector<std::atomic<int>> done_;
  std::vector<std::atomic<bool>> finished_;
  const int rows_per_notice_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned notices_ = 0;
};

// Pixels worth waking the thread that hands rows on (about a tenth of a
// millisecond of Tk's work on them).
constexpr int kPixelsPerNotice = 16384;

// Source rows a result row may read at most for its rows to be kept in a
// ring (see Job::run).
constexpr int kRingRows = 64;

struct Job {
  const Pixels& source;
  Axis across;  // the horizontal axis
  Axis down;    // the vertical axis
  bool opaque;
  std::uint8_t* out;
  std::vector<Vec4> across_weights = broadcast(across.weights);
  Progress* progress = nullptr;

  std::uint8_t* out_row(int y) const { return out + static_cast<std::size_t>(y) * across.to * 4; }

  // Source row y filtered horizontally, in `row` or in scratch.in.
  const Vec4* source_row(int y, Scratch& scratch, Vec4* row) const {
    load_row(source, y, scratch);
    if (across.from == across.to) return scratch.in.data();
    filter_row(scratch.in.data(), across, across_weights.data(), row);
    return row;
  }

  // Result rows begin..end-1, as part `part` of the work.
  void run(int begin, int end, int part = 0) const;
  void gather(int begin, int end, int part, int slots, Scratch& scratch) const;
  void spread(int begin, int end, int part, Scratch& scratch) const;
  void stored(int part) const {
    if (progress) progress->row_done(part);
  }
};

// Result rows begin..end-1. Each result row reads a window of source rows,
// and each source row is filtered horizontally once. When the windows are
// small (enlarging, or reducing by up to about ten times), the filtered rows
// are kept in a ring as long as a window needs them and each result row is
// summed from them. When they are large, only a few result rows share a
// source row: each filtered source row is added to the sums of those rows at
// once. Either way memory stays small, and the sums are made in the same
// order.
void Job::run(int begin, int end, int part) const {
  Scratch scratch;
  if (source.bands == 3) scratch.rgbx.resize(4 * static_cast<std::size_t>(source.width));
  scratch.in.assign(static_cast<std::size_t>(source.width) + kPad - 1, Vec4{});
  const int widest = *std::max_element(down.count.begin() + begin, down.count.begin() + end);
  if (widest <= kRingRows) {
    gather(begin, end, part, widest, scratch);
  } else {
    spread(begin, end, part, scratch);
  }
}

void Job::gather(int begin, int end, int part, int slots, Scratch& scratch) const {
  const int width = across.to;
  std::vector<Vec4> ring(static_cast<std::size_t>(slots) * width);
  std::vector<Vec4> sum(width);
  std::vector<const Vec4*> rows(slots);
  auto slot = [&](int y) { return &ring[static_cast<std::size_t>(y % slots) * width]; };
  int ready = down.first[begin] - 1;  // the last source row in the ring
  for (int o = begin; o < end; ++o) {
    ready = std::max(ready, down.first[o] - 1);
    while (ready < down.last(o)) {
      ++ready;
      Vec4* row = slot(ready);
      const Vec4* filtered = source_row(ready, scratch, row);
      if (filtered != row) std::copy(filtered, filtered + width, row);
    }
    for (int k = 0; k < down.count[o]; ++k) rows[k] = slot(down.first[o] + k);
    sum_rows(rows.data(), down.weights_of(o), down.count[o], width, sum.data());
    store_row(sum.data(), width, opaque, out_row(o));
    stored(part);
  }
}

void Job::spread(int begin, int end, int part, Scratch& scratch) const {
  const int width = across.to;
  const int slots = std::min(most_sharing(down), end - begin);
  std::vector<Vec4> sums(static_cast<std::size_t>(slots) * width);
  std::vector<Vec4> row(width);
  auto sum_of = [&](int o) { return &sums[static_cast<std::size_t>(o % slots) * width]; };
  int done = begin;  // the result rows before it are stored
  int open = begin;  // the result rows before it have started their sums
  for (int y = down.first[begin]; y <= down.last(end - 1); ++y) {
    while (open < end && down.first[open] <= y) ++open;
    if (done == open) continue;
    const Vec4* filtered = source_row(y, scratch, row.data());
    for (int o = done; o < open; ++o) {
      const int k = y - down.first[o];
      add_row(sum_of(o), filtered, down.weights_of(o)[k], width, k == 0);
    }
    while (done < open && down.last(done) == y) {
      store_row(sum_of(done), width, opaque, out_row(done));
      stored(part);
      ++done;
    }
  }
}

int usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Starts run(part) on a thread of its own for each part from `first` on,
// until a thread cannot be started; the parts after the started ones are
// left to the caller.
template <class Run>
std::vector<std::thread> start_parts(int first, int parts, const Run& run) {
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(parts - first));
  for (int part = first; part < parts; ++part) {
    try {
      pool.emplace_back(run, part);
    } catch (const std::system_error&) {
      break;
    }
  }
  return pool;
}

void rethrow_first(const std::vector<std::exception_ptr>& errors) {
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Runs fn(0) .. fn(parts - 1), on threads of their own but the first, and
// rethrows the first exception any of them threw. Parts no thread could be
// started for run on the calling thread.
template <class Fn>
void run_parts(int parts, const Fn& fn) {
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](int part) {
    try {
      fn(part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  std::vector<std::thread> pool = start_parts(1, parts, run);
  run(0);
  for (int part = 1 + static_cast<int>(pool.size()); part < parts; ++part) run(part);
  for (auto& thread : pool) thread.join();
  rethrow_first(errors);
}

// Multiply-adds of four floats worth a thread of their own (about a
// millisecond's work).
constexpr double kWorkPerThread = 1 << 21;

}  // namespace

namespace {

// A resampling about to run: the result's memory, the job and how many parts
// (threads) it is shared out among.
struct Plan {
  Buffer out;
  std::optional<Job> job;
  int parts = 1;

  Plan(const Pixels& source, int width, int height) {
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1 || !source.data ||
        (source.bands != 3 && source.bands != 4)) {
      throw std::invalid_argument("resample_lanczos3: bad sizes or bands");
    }
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >
        std::numeric_limits<std::size_t>::max() / 4) {
      throw std::bad_alloc();
    }
    const bool opaque = source.bands == 3 || source.opaque;
    out = allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    job.emplace(Job{source, make_axis(source.width, width, kPad), make_axis(source.height, height, 1), opaque,
                    out.get()});
    double work = 0;
    for (int n : job->across.padded) work += static_cast<double>(n) * source.height;
    for (int n : job->down.count) work += static_cast<double>(n) * width;
    parts = static_cast<int>(
        std::clamp(work / kWorkPerThread, 1.0, static_cast<double>(std::min({usable_cpus(), 16, height}))));
  }

  int begin(int part) const { return job->down.to * part / parts; }
  int end(int part) const { return job->down.to * (part + 1) / parts; }
};

// Serves `sink` on this thread while other threads run the parts of `plan`.
void run_parts_into(Plan& plan, image::RowSink& sink) {
  const Job& job = *plan.job;
  const int parts = plan.parts;
  const std::size_t row_bytes = static_cast<std::size_t>(job.across.to) * 4;
  const int rows_per_notice = std::max(1, kPixelsPerNotice / job.across.to);
  Progress progress(parts, rows_per_notice);
  plan.job->progress = &progress;
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](int part) {
    try {
      job.run(plan.begin(part), plan.end(part), part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
    progress.part_finished(part);
  };
  std::vector<std::thread> pool = start_parts(0, parts, run);
  std::exception_ptr sink_error;
  try {
    sink.started();
    // Parts no thread could be started for run here first.
    for (int part = static_cast<int>(pool.size()); part < parts; ++part) run(part);
    std::vector<int> handed(parts, 0);
    for (;;) {
      const unsigned seen = progress.notices();
      bool handed_some = false;
      bool all_finished = true;
      for (int part = 0; part < parts; ++part) {
        // A part seen finished has all its rows counted in `done` already.
        const bool finished = progress.finished(part);
        if (!finished) all_finished = false;
        const int done = progress.done(part);
        // Rows come in runs of a notice's worth: fewer wait for the next.
        if (done == handed[part] || (!finished && done - handed[part] < rows_per_notice)) continue;
        const int first = plan.begin(part) + handed[part];
        handed[part] = done;
        handed_some = true;
        sink.rows(first, plan.begin(part) + done - first, job.out + row_bytes * static_cast<std::size_t>(first));
      }
      if (handed_some) continue;
      if (all_finished) break;
      progress.wait_beyond(seen);
    }
  } catch (...) {
    sink_error = std::current_exception();
  }
  for (auto& thread : pool) thread.join();
  plan.job->progress = nullptr;
  if (sink_error) std::rethrow_exception(sink_error);
  rethrow_first(errors);
}

}  // namespace

Buffer resample_lanczos3(const Pixels& source, int width, int height) {
  Plan plan(source, width, height);
  run_parts(plan.parts, [&](int part) { plan.job->run(plan.begin(part), plan.end(part)); });
  return std::move(plan.out);
}

Buffer resample_lanczos3(const Pixels& source, int width, int height, image::RowSink& sink) {
  Plan plan(source, width, height);
  if (plan.parts == 1) {
    sink.started();
    plan.job->run(0, height);
    sink.rows(0, height, plan.out.get());
  } else {
    run_parts_into(plan, sink);
  }
  return std::move(plan.out);
}


namespace {

// The rows a streamed resampling decodes at a time: about a megabyte of
// them, at most 64.
int strip_rows(std::size_t row_bytes) {
  return static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / std::max<std::size_t>(row_bytes, 1), 1, 64));
}

// Strips in memory at once: one being decoded while the slices resample the
// ones before it.
constexpr int kStripSlots = 4;

// Hands decoded strips from the thread that decodes them to the threads that
// resample them, and their memory back once every slice is done with them.
class StripQueue {
 public:
  explicit StripQueue(int parts) : finished_(parts, 0) {}

  // Waits until strip `strip` may be decoded into its slot (every part is
  // done with the strip that used it before); false once aborted.
  bool wait_free(int strip) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return aborted_ || *std::min_element(finished_.begin(), finished_.end()) > strip - kStripSlots; });
    return !aborted_;
  }
  void publish(int strip) {
    {
      std::lock_guard lock(mutex_);
      ready_ = strip + 1;
    }
    filled_.notify_all();
  }
  // Waits until strip `strip` was decoded; false once aborted.
  bool wait_ready(int strip) {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return aborted_ || ready_ > strip; });
    return !aborted_;
  }
  void finished(int part, int strip) {
    {
      std::lock_guard lock(mutex_);
      finished_[part] = strip + 1;
    }
    freed_.notify_all();
  }
  void abort() {
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
    }
    freed_.notify_all();
    filled_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::condition_variable filled_;
  std::vector<int> finished_;  // per part, the strips it is done with
  int ready_ = 0;              // the strips decoded
  bool aborted_ = false;
};

// The result columns begin..end-1 of `full` as an axis of their own, over
// the source samples from `first` on.
Axis slice_axis(const Axis& full, int begin, int end, int first) {
  Axis axis;
  axis.to = end - begin;
  axis.from = full.last(end - 1) - first + 1;
  axis.stride = full.stride;
  for (int o = begin; o < end; ++o) {
    axis.first.push_back(full.first[o] - first);
    axis.count.push_back(full.count[o]);
    axis.padded.push_back(full.padded[o]);
  }
  axis.weights.assign(full.weights.begin() + static_cast<std::ptrdiff_t>(begin) * full.stride,
                      full.weights.begin() + static_cast<std::ptrdiff_t>(end) * full.stride);
  return axis;
}

// One slice of a streamed resampling: the result columns begin..end-1 of
// every row, made from source columns lo..hi as the rows come, top to
// bottom. The sums are those of Job::spread, in the same order, so the
// pixels are those of resampling the whole picture.
class StreamSlice {
 public:
  StreamSlice(const Axis& across, const Axis& down, int begin, int end, int bands, std::uint8_t* out)
      : down_(down),
        begin_(begin),
        lo_(across.first[begin]),
        bands_(bands),
        opaque_(bands == 3),
        identity_(across.from == across.to),
        across_(slice_axis(across, begin, end, lo_)),
        weights_(broadcast(across_.weights)),
        slots_(most_sharing(down)),
        out_(out),
        out_width_(across.to) {
    const int width = across_.from;
    if (bands == 3) scratch_.rgbx.resize(4 * static_cast<std::size_t>(width));
    scratch_.in.assign(static_cast<std::size_t>(width) + kPad - 1, Vec4{});
    row_.resize(static_cast<std::size_t>(across_.to));
    sums_.resize(static_cast<std::size_t>(slots_) * across_.to);
  }

  // Source row y, the rows before it taken already.
  void take(const std::uint8_t* source_row, int y) {
    while (open_ < down_.to && down_.first[open_] <= y) ++open_;
    if (done_ == open_) return;
    const Pixels slice{source_row + static_cast<std::size_t>(lo_) * bands_, across_.from, 1, bands_, opaque_};
    load_row(slice, 0, scratch_);
    const Vec4* filtered = scratch_.in.data();
    if (!identity_) {
      filter_row(scratch_.in.data(), across_, weights_.data(), row_.data());
      filtered = row_.data();
    }
    const int width = across_.to;
    for (int o = done_; o < open_; ++o) {
      const int k = y - down_.first[o];
      add_row(sum_of(o), filtered, down_.weights_of(o)[k], width, k == 0);
    }
    while (done_ < open_ && down_.last(done_) == y) {
      store_row(sum_of(done_), width, opaque_,
                out_ + (static_cast<std::size_t>(done_) * out_width_ + begin_) * 4);
      ++done_;
    }
  }

 private:
  Vec4* sum_of(int o) { return &sums_[static_cast<std::size_t>(o % slots_) * across_.to]; }

  const Axis& down_;
  int begin_;
  int lo_;
  int bands_;
  bool opaque_;
  bool identity_;
  Axis across_;
  std::vector<Vec4> weights_;
  int slots_;
  std::uint8_t* out_;
  int out_width_;
  Scratch scratch_;
  std::vector<Vec4> row_;
  std::vector<Vec4> sums_;
  int done_ = 0;  // the result rows before it are stored
  int open_ = 0;  // the result rows before it have started their sums
};

}  // namespace

Buffer resample_lanczos3(RowReader& rows, int width, int height) {
  const int from_width = rows.width();
  const int from_height = rows.height();
  const int bands = rows.bands();
  if (width < 1 || height < 1 || from_width < 1 || from_height < 1 || (bands != 3 && bands != 4)) {
    throw std::invalid_argument("resample_lanczos3: bad sizes or bands");
  }
  if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >
      std::numeric_limits<std::size_t>::max() / 4) {
    throw std::bad_alloc();
  }
  const Axis across = make_axis(from_width, width, kPad);
  const Axis down = make_axis(from_height, height, 1);
  Buffer out = allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);

  double work = 0;
  for (int n : across.padded) work += static_cast<double>(n) * from_height;
  for (int n : down.count) work += static_cast<double>(n) * width;
  const int parts = static_cast<int>(
      std::clamp(work / kWorkPerThread, 1.0, static_cast<double>(std::min({usable_cpus(), 16, width}))));
  std::vector<std::unique_ptr<StreamSlice>> slices;
  for (int part = 0; part < parts; ++part) {
    slices.push_back(std::make_unique<StreamSlice>(across, down, width * part / parts, width * (part + 1) / parts,
                                                   bands, out.get()));
  }

  const std::size_t row_bytes = rows.row_bytes();
  const int per_strip = strip_rows(row_bytes);
  const int strips = (from_height + per_strip - 1) / per_strip;
  const std::size_t strip_bytes = row_bytes * static_cast<std::size_t>(per_strip);
  Buffer memory = allocate(strip_bytes * kStripSlots);
  auto strip_at = [&](int strip) { return memory.get() + strip_bytes * static_cast<std::size_t>(strip % kStripSlots); };
  auto strip_height = [&](int strip) { return std::min(per_strip, from_height - strip * per_strip); };
  auto resample_strip = [&](int part, int strip) {
    const std::uint8_t* data = strip_at(strip);
    for (int i = 0; i < strip_height(strip); ++i) {
      slices[part]->take(data + row_bytes * static_cast<std::size_t>(i), strip * per_strip + i);
    }
  };

  StripQueue queue(parts);
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](int part) {
    try {
      for (int strip = 0; strip < strips && queue.wait_ready(strip); ++strip) {
        resample_strip(part, strip);
        queue.finished(part, strip);
      }
    } catch (...) {
      errors[part] = std::current_exception();
      queue.abort();
    }
  };
  // One part is resampled here between the strips; more have threads of
  // their own, and parts no thread could be started for are done here too.
  std::vector<std::thread> pool;
  if (parts > 1) pool = start_parts(0, parts, run);
  const int own_from = parts > 1 ? static_cast<int>(pool.size()) : 0;

  std::exception_ptr read_error;
  try {
    for (int strip = 0; strip < strips && queue.wait_free(strip); ++strip) {
      rows.read(strip_at(strip), strip_height(strip));
      queue.publish(strip);
      for (int part = own_from; part < parts; ++part) {
        resample_strip(part, strip);
        queue.finished(part, strip);
      }
    }
  } catch (...) {
    read_error = std::current_exception();
    queue.abort();
  }
  for (auto& thread : pool) thread.join();
  if (read_error) std::rethrow_exception(read_error);
  rethrow_first(errors);
  return out;
}

}  // namespace folio::image::detail
