/* lv2hostbench: minimal LV2 host for CPU benchmarking with a real input signal.
 *
 * Unlike lv2bench (silent input, only urid:map offered) and lv2apply (block
 * size 1, no features offered), this host:
 *   - reads the whole input WAV into memory (I/O is outside the timed loop),
 *   - runs the plugin in fixed blocks (default 512) at the file's sample rate,
 *   - offers urid:map/unmap, options (sampleRate, min/max/nominal block length,
 *     sequenceSize), buf-size:boundedBlockLength, log:log and a synchronous
 *     worker:schedule, so DPF (Dragonfly, ZAM) plugins instantiate,
 *   - times each run() call (plus worker replies) per block: wall
 *     (CLOCK_MONOTONIC) and thread CPU time; block copies are not timed,
 *   - prints the RSS growth from instantiate to end of run (plug-in footprint),
 *   - reports output RMS so a plugin that silently did nothing is visible.
 *
 * Usage: lv2hostbench [-b BLOCK] [-z] [-x] [-m] [-o OUT.wav] [-c SYM VAL]... IN.wav URI
 *   -m  mlockall() before running (as RT hosts do; inflates RSS)
 *   -x  skip run() (measures the timing/host overhead floor)
 *   -z  set FTZ/DAZ (flush denormals) as most DAWs do; default off, as in
 *       lv2bench/lv2apply.
 *
 * A -c symbol that names no control port but a parameter the plug-in lists as
 * patch:writable (<URI>:symbol, as JUCE's LV2 wrapper exposes its parameters) is
 * sent as a patch:Set with a float value on the atom input of the first run() call.
 */
#define _POSIX_C_SOURCE 200809L
#include "lv2hostfeatures.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sndfile.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/mman.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#define ATOM_CAP 65536
#define MAX_PARAMS 64

static int log_vprintf(LV2_Log_Handle h, LV2_URID t, const char* fmt, va_list ap) {
  (void)h; (void)t;
  return vfprintf(stderr, fmt, ap);
}
static int log_printf(LV2_Log_Handle h, LV2_URID t, const char* fmt, ...) {
  va_list ap; va_start(ap, fmt);
  int r = log_vprintf(h, t, fmt, ap);
  va_end(ap);
  return r;
}

/* Synchronous worker: work() runs inside schedule(); responses are queued and
   delivered after the current run() call. */
typedef struct { uint32_t size; char data[4096]; } Resp;
static Resp resp[16];
static uint32_t n_resp = 0;
static const LV2_Worker_Interface* worker_iface = NULL;
static LV2_Handle plugin_handle = NULL;

static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
  (void)h;
  if (n_resp == 16 || size > sizeof(resp[0].data)) return LV2_WORKER_ERR_NO_SPACE;
  resp[n_resp].size = size;
  memcpy(resp[n_resp].data, data, size);
  ++n_resp;
  return LV2_WORKER_SUCCESS;
}
static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
  (void)h;
  if (!worker_iface || !worker_iface->work) return LV2_WORKER_ERR_UNKNOWN;
  return worker_iface->work(plugin_handle, respond, NULL, size, data);
}

static double ts_s(clockid_t c) {
  struct timespec t; clock_gettime(c, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

/* VmRSS or VmHWM of this process, in kB. */
static long vm_kb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256]; long v = -1;
  if (!f) return -1;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, key, strlen(key))) { v = atol(line + strlen(key) + 1); break; }
  fclose(f);
  return v;
}

/* The patch:Set messages a plug-in sent out, one "property value" line each. */
static void print_patch_sets(LV2_Atom_Sequence** seqs, uint32_t n_seqs) {
  const LV2_URID t_object = map_uri(NULL, LV2_ATOM__Object), t_float = map_uri(NULL, LV2_ATOM__Float);
  const LV2_URID set = map_uri(NULL, LV2_PATCH__Set), property = map_uri(NULL, LV2_PATCH__property);
  const LV2_URID value = map_uri(NULL, LV2_PATCH__value);
  for (uint32_t k = 0; k < n_seqs; ++k) {
    LV2_ATOM_SEQUENCE_FOREACH (seqs[k], ev) {
      if (ev->body.type != t_object) continue;
      const LV2_Atom_Object* obj = (const LV2_Atom_Object*)&ev->body;
      if (obj->body.otype != set) continue;
      const LV2_Atom* p = NULL; const LV2_Atom* v = NULL;
      lv2_atom_object_get(obj, property, &p, value, &v, 0);
      if (p && v && v->type == t_float)
        printf("published %s %g\n", unmap_uri(NULL, ((const LV2_Atom_URID*)p)->body), ((const LV2_Atom_Float*)v)->body);
    }
  }
}

static int usage(void) {
  fprintf(stderr, "Usage: lv2hostbench [-b BLOCK] [-z] [-x] [-m] [-o OUT.wav] [-c SYM VAL]... [-r FRAME] [-a FRAME] [-p] IN.wav URI\n"
                  "  -r FRAME  at FRAME restart as a host starting an export does: deactivate,\n"
                  "            activate and run freewheeling from there on\n"
                  "  -a FRAME  at FRAME only deactivate and activate, as a host flushing the plug-in\n"
                  "  -p        print the parameter values the plug-in sends with its first block\n");
  return 1;
}

int main(int argc, char** argv) {
  uint32_t block = 512;
  int ftz = 0, skip_run = 0, lock_mem = 0;
  const char* out_path = NULL;
  long long restart_at = -1;
  int freewheel_after_restart = 1;
  int print_published = 0;
  const char* psym[MAX_PARAMS]; float pval[MAX_PARAMS]; int n_params = 0;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!strcmp(argv[a], "-b") && a + 1 < argc) block = (uint32_t)atoi(argv[++a]);
    else if (!strcmp(argv[a], "-z")) ftz = 1;
    else if (!strcmp(argv[a], "-x")) skip_run = 1; /* host-overhead baseline */
    else if (!strcmp(argv[a], "-m")) lock_mem = 1;
    else if (!strcmp(argv[a], "-o") && a + 1 < argc) out_path = argv[++a];
    else if (!strcmp(argv[a], "-r") && a + 1 < argc) restart_at = atoll(argv[++a]);
    else if (!strcmp(argv[a], "-a") && a + 1 < argc) { restart_at = atoll(argv[++a]); freewheel_after_restart = 0; }
    else if (!strcmp(argv[a], "-p")) print_published = 1;
    else if (!strcmp(argv[a], "-c") && a + 2 < argc && n_params < MAX_PARAMS) {
      psym[n_params] = argv[++a]; pval[n_params++] = strtof(argv[++a], NULL);
    } else return usage();
  }
  if (argc - a != 2 || block == 0) return usage();
  const char* in_path = argv[a];
  const char* uri_str = argv[a + 1];

  /* Read the whole input file, de-interleaved. */
  SF_INFO info; memset(&info, 0, sizeof(info));
  SNDFILE* sf = sf_open(in_path, SFM_READ, &info);
  if (!sf) { fprintf(stderr, "cannot open %s\n", in_path); return 2; }
  const uint32_t nch = (uint32_t)info.channels;
  const uint64_t nfr = (uint64_t)info.frames;
  float* inter = malloc(sizeof(float) * nch * nfr);
  if (sf_readf_float(sf, inter, (sf_count_t)nfr) != (sf_count_t)nfr) { fprintf(stderr, "short read\n"); return 2; }
  sf_close(sf);

  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* uri = lilv_new_uri(world, uri_str);
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  if (!p) { fprintf(stderr, "plugin <%s> not found\n", uri_str); return 3; }

  LilvNode* n_audio = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* n_cv = lilv_new_uri(world, LV2_CORE__CVPort);
  LilvNode* n_ctrl = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* n_in = lilv_new_uri(world, LV2_CORE__InputPort);
  LilvNode* n_atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
  LilvNode* n_opt = lilv_new_uri(world, LV2_CORE__connectionOptional);

  LV2_URID_Map map = {NULL, map_uri};
  LV2_URID_Unmap unmap = {NULL, unmap_uri};
  LV2_Log_Log logf = {NULL, log_printf, log_vprintf};
  LV2_Worker_Schedule sched = {NULL, schedule};
  const float srate = (float)info.samplerate;
  HostOptions opts;
  host_options_init(&opts, srate, (int32_t)block, ATOM_CAP);
  LV2_Feature f_map = {LV2_URID__map, &map}, f_unmap = {LV2_URID__unmap, &unmap};
  LV2_Feature f_log = {LV2_LOG__log, &logf}, f_sched = {LV2_WORKER__schedule, &sched};
  LV2_Feature f_opts = {LV2_OPTIONS__options, opts.options};
  LV2_Feature f_bounded = {LV2_BUF_SIZE__boundedBlockLength, NULL};
  const LV2_Feature* features[] = {&f_map, &f_unmap, &f_log, &f_sched, &f_opts, &f_bounded, NULL};

  LilvNodes* req = lilv_plugin_get_required_features(p);
  LILV_FOREACH (nodes, i, req) {
    const char* f = lilv_node_as_uri(lilv_nodes_get(req, i));
    int ok = 0;
    for (const LV2_Feature** q = features; *q; ++q) ok |= !strcmp((*q)->URI, f);
    if (!ok) { fprintf(stderr, "<%s> requires unsupported feature <%s>\n", uri_str, f); return 4; }
  }
  lilv_nodes_free(req);


  const uint32_t np = lilv_plugin_get_num_ports(p);
  void** conn = calloc(np, sizeof(void*));
  float* mins = calloc(np, sizeof(float)); float* maxs = calloc(np, sizeof(float));
  float* ctl = calloc(np, sizeof(float));
  lilv_plugin_get_port_ranges_float(p, mins, maxs, ctl);
  /* Each audio port gets its own block-sized (cache-resident) buffer, as in a
     real host. Input blocks are copied from, and output blocks to, whole-signal
     arrays outside the timed region: only run() (+ worker) is timed per block. */
  float** ain = calloc(np, sizeof(float*)); float** ain_port = calloc(np, sizeof(float*)); uint32_t n_ain = 0;
  float** aout = calloc(np, sizeof(float*)); float** aout_port = calloc(np, sizeof(float*)); uint32_t n_aout = 0;
  LV2_Atom_Sequence** aseq_out = calloc(np, sizeof(void*)); uint32_t n_aseq_out = 0;
  float* cvbuf = calloc(block, sizeof(float));
  LV2_Atom_Sequence seq_in = {{sizeof(LV2_Atom_Sequence_Body), map_uri(NULL, LV2_ATOM__Sequence)}, {0, 0}};
  const LV2_URID t_chunk = map_uri(NULL, LV2_ATOM__Chunk);

  /* Parameters without a control port go out as patch:Set events with the first block. */
  static union { LV2_Atom_Sequence seq; uint8_t bytes[ATOM_CAP]; } first_seq;
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  lv2_atom_forge_set_buffer(&forge, first_seq.bytes, sizeof first_seq.bytes);
  LV2_Atom_Forge_Frame seq_frame;
  lv2_atom_forge_sequence_head(&forge, &seq_frame, 0);
  LilvNode* n_writable = lilv_new_uri(world, LV2_PATCH__writable);
  int n_patch = 0;
  for (int k = 0; k < n_params; ++k) {
    LilvNode* s = lilv_new_string(world, psym[k]);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(p, s);
    lilv_node_free(s);
    if (port) { ctl[lilv_port_get_index(p, port)] = pval[k]; continue; }
    char prop[1024];
    snprintf(prop, sizeof prop, "%s:%s", uri_str, psym[k]);
    LilvNode* n_prop = lilv_new_uri(world, prop);
    const int writable = lilv_world_ask(world, lilv_plugin_get_uri(p), n_writable, n_prop);
    lilv_node_free(n_prop);
    if (!writable) { fprintf(stderr, "'%s' is neither a port symbol nor a writable parameter\n", psym[k]); return 6; }
    LV2_Atom_Forge_Frame obj;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &obj, 0, map_uri(NULL, LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, map_uri(NULL, LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, map_uri(NULL, prop));
    lv2_atom_forge_key(&forge, map_uri(NULL, LV2_PATCH__value));
    lv2_atom_forge_float(&forge, pval[k]);
    lv2_atom_forge_pop(&forge, &obj);
    ++n_patch;
  }
  lv2_atom_forge_pop(&forge, &seq_frame);
  lilv_node_free(n_writable);

  for (uint32_t i = 0; i < np; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    const int is_in = lilv_port_is_a(p, port, n_in);
    if (lilv_port_is_a(p, port, n_ctrl)) {
      if (isnan(ctl[i])) ctl[i] = !isnan(mins[i]) ? mins[i] : !isnan(maxs[i]) ? maxs[i] : 0.0f;
      conn[i] = &ctl[i];
    } else if (lilv_port_is_a(p, port, n_audio)) {
      float* b = calloc(nfr + block, sizeof(float));
      float* pb = calloc(block, sizeof(float));
      if (is_in) { /* round-robin channel mapping (LRLR), as lv2apply */
        for (uint64_t f = 0; f < nfr; ++f) b[f] = inter[f * nch + (n_ain % nch)];
        ain_port[n_ain] = pb; ain[n_ain++] = b;
      } else { /* pre-touch so the RSS delta below excludes host buffers */
        for (uint64_t f = 0; f < nfr + block; ++f) b[f] = 1.0f;
        aout_port[n_aout] = pb; aout[n_aout++] = b;
      }
      conn[i] = pb;
    } else if (lilv_port_is_a(p, port, n_cv)) {
      conn[i] = is_in ? cvbuf : calloc(block, sizeof(float));
    } else if (lilv_port_is_a(p, port, n_atom)) {
      if (is_in) conn[i] = n_patch ? &first_seq.seq : &seq_in;
      else {
        aseq_out[n_aseq_out] = malloc(sizeof(LV2_Atom_Sequence) + ATOM_CAP);
        conn[i] = aseq_out[n_aseq_out++];
      }
    } else if (lilv_port_has_property(p, port, n_opt)) {
      conn[i] = NULL;
    } else { fprintf(stderr, "port %u has unsupported type\n", i); return 7; }
  }
  if (n_ain == 0) { fprintf(stderr, "plugin has no audio input\n"); return 8; }

  float* freewheel = NULL;
  {
    LilvNode* n_freewheeling = lilv_new_uri(world, LV2_CORE__freeWheeling);
    const LilvPort* port = lilv_plugin_get_port_by_designation(p, n_in, n_freewheeling);
    lilv_node_free(n_freewheeling);
    if (port) freewheel = &ctl[lilv_port_get_index(p, port)];
  }
  if (restart_at >= 0 && !freewheel) { fprintf(stderr, "plugin has no freewheeling port\n"); return 10; }
  if (restart_at >= 0 && restart_at % block) { fprintf(stderr, "-r and -a need a frame at a block start\n"); return 1; }

  const long rss0 = vm_kb("VmRSS"); /* host buffers allocated and touched */
  LilvInstance* inst = lilv_plugin_instantiate(p, srate, features);
  if (!inst) { fprintf(stderr, "failed to instantiate <%s>\n", uri_str); return 5; }
  plugin_handle = lilv_instance_get_handle(inst);
  worker_iface = (const LV2_Worker_Interface*)lilv_instance_get_extension_data(inst, LV2_WORKER__interface);
  for (uint32_t i = 0; i < np; ++i) lilv_instance_connect_port(inst, i, conn[i]);

  if (ftz) { _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON); _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON); }

  /* Optional: lock all memory as real-time hosts do (inflates RSS to every
     mapped page, so it is off by default). */
  if (lock_mem && mlockall(MCL_CURRENT | MCL_FUTURE)) perror("mlockall (continuing)");
  lilv_instance_activate(inst);
  double run_cpu = 0.0, run_wall = 0.0;
  const double tc0 = ts_s(CLOCK_THREAD_CPUTIME_ID), pc0 = ts_s(CLOCK_PROCESS_CPUTIME_ID);
  for (uint64_t pos = 0; pos < nfr; pos += block) {
    const uint32_t n = (uint32_t)((nfr - pos < block) ? nfr - pos : block);
    if ((long long)pos == restart_at) {
      lilv_instance_deactivate(inst);
      lilv_instance_activate(inst);
      if (freewheel_after_restart) *freewheel = 1.0f;
    }
    for (uint32_t c = 0; c < n_ain; ++c) memcpy(ain_port[c], ain[c] + pos, n * sizeof(float));
    for (uint32_t k = 0; k < n_aseq_out; ++k) {
      aseq_out[k]->atom.size = ATOM_CAP; aseq_out[k]->atom.type = t_chunk;
    }
    seq_in.atom.size = sizeof(LV2_Atom_Sequence_Body);
    if (n_patch && pos == block) /* the parameters went out with the first block */
      for (uint32_t i = 0; i < np; ++i)
        if (conn[i] == &first_seq.seq) lilv_instance_connect_port(inst, i, &seq_in);
    const double c0 = ts_s(CLOCK_THREAD_CPUTIME_ID), w0 = ts_s(CLOCK_MONOTONIC);
    if (!skip_run) lilv_instance_run(inst, n);
    if (worker_iface) {
      for (uint32_t r = 0; r < n_resp; ++r)
        if (worker_iface->work_response) worker_iface->work_response(plugin_handle, resp[r].size, resp[r].data);
      n_resp = 0;
      if (worker_iface->end_run) worker_iface->end_run(plugin_handle);
    }
    if (print_published && pos == 0) print_patch_sets(aseq_out, n_aseq_out);
    run_wall += ts_s(CLOCK_MONOTONIC) - w0;
    run_cpu += ts_s(CLOCK_THREAD_CPUTIME_ID) - c0;
    for (uint32_t c = 0; c < n_aout; ++c) memcpy(aout[c] + pos, aout_port[c], n * sizeof(float));
  }
  const double loop_cpu = ts_s(CLOCK_THREAD_CPUTIME_ID) - tc0;
  /* Process CPU covers helper threads a plugin may start (e.g. convolvers). */
  const double loop_proc_cpu = ts_s(CLOCK_PROCESS_CPUTIME_ID) - pc0;
  lilv_instance_deactivate(inst);
  const long rss1 = vm_kb("VmRSS"), hwm = vm_kb("VmHWM");

  double sumsq = 0.0;
  for (uint32_t c = 0; c < n_aout; ++c)
    for (uint64_t f = 0; f < nfr; ++f) sumsq += (double)aout[c][f] * aout[c][f];
  const double audio_s = (double)nfr / srate;
  const double rms_db = 10.0 * log10(sumsq / ((double)nfr * (n_aout ? n_aout : 1)) + 1e-30);
  printf("uri=%s frames=%llu block=%u sr=%.0f ftz=%d run_wall_s=%.6f run_cpu_s=%.6f rtf=%.1f ns_per_frame=%.1f loop_cpu_s=%.6f loop_proc_cpu_s=%.6f out_rms_dbfs=%.1f n_in=%u n_out=%u plugin_rss_kb=%ld vmhwm_kb=%ld\n",
         uri_str, (unsigned long long)nfr, block, srate, ftz, run_wall, run_cpu,
         audio_s / run_cpu, run_cpu * 1e9 / (double)nfr, loop_cpu, loop_proc_cpu, rms_db, n_ain, n_aout, rss1 - rss0, hwm);

  if (out_path) {
    float* outbuf = malloc(sizeof(float) * (n_aout ? n_aout : 1) * nfr);
    for (uint32_t c = 0; c < n_aout; ++c)
      for (uint64_t f = 0; f < nfr; ++f) outbuf[f * n_aout + c] = aout[c][f];
    SF_INFO oi = info; oi.channels = (int)n_aout; oi.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* of = sf_open(out_path, SFM_WRITE, &oi);
    if (!of) { fprintf(stderr, "cannot write %s\n", out_path); return 9; }
    sf_writef_float(of, outbuf, (sf_count_t)nfr);
    sf_close(of);
  }
  lilv_instance_free(inst);
  lilv_world_free(world);
  return 0;
}
