/* Motor-controller library interface: a serial two-motor controller with
 * velocity control and quadrature encoders. Every array argument holds two
 * entries, motor 0 (left) first and motor 1 (right) second.
 *
 * This is the interface of our stand-in controller library (libsvm.so in the
 * build tree). A controller library with the same interface can replace it
 * by path: programs find libsvm.so through their run path. */
#ifndef SVM_H
#define SVM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of an open controller, written by svm_open. */
typedef int32_t svm_handle_t;

/* Control mode. */
typedef int svm_mode_t;
#define SVM_MODE_VELOCITY 3 /* velocity control: svm_set_veloc drives the motors */

/* Gains and limits of one motor. */
typedef struct {
  uint16_t p_gain;
  uint16_t d_gain;
  uint16_t i_gain;
  uint16_t vp_gain;
  uint16_t vd_gain;
  uint16_t vi_gain;
  uint16_t veloc_limit; /* largest |velocity|, encoder counts per 10 ms */
  uint16_t accel_limit;
} svm_param_t;

/* Configuration of one motor. */
typedef struct {
  uint8_t version;
  int32_t lower_limit;
  int32_t upper_limit;
  int8_t enc_dir;   /* +1 or -1: sign of the encoder count against the motor's turn */
  int8_t drive_dir; /* +1 or -1: sign of the motor's turn against the command */
  int32_t calib_offset;
} svm_config_t;

/* The record layouts are part of the binary interface. */
#ifdef __cplusplus
#define SVM_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define SVM_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
SVM_STATIC_ASSERT(sizeof(svm_param_t) == 16, "svm_param_t is eight 16-bit fields");
SVM_STATIC_ASSERT(offsetof(svm_param_t, p_gain) == 0, "p_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, d_gain) == 2, "d_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, i_gain) == 4, "i_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, vp_gain) == 6, "vp_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, vd_gain) == 8, "vd_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, vi_gain) == 10, "vi_gain");
SVM_STATIC_ASSERT(offsetof(svm_param_t, veloc_limit) == 12, "veloc_limit");
SVM_STATIC_ASSERT(offsetof(svm_param_t, accel_limit) == 14, "accel_limit");
SVM_STATIC_ASSERT(sizeof(svm_config_t) == 20, "svm_config_t size");
SVM_STATIC_ASSERT(offsetof(svm_config_t, version) == 0, "version");
SVM_STATIC_ASSERT(offsetof(svm_config_t, lower_limit) == 4, "lower_limit after 3 padding bytes");
SVM_STATIC_ASSERT(offsetof(svm_config_t, upper_limit) == 8, "upper_limit");
SVM_STATIC_ASSERT(offsetof(svm_config_t, enc_dir) == 12, "enc_dir");
SVM_STATIC_ASSERT(offsetof(svm_config_t, drive_dir) == 13, "drive_dir");
SVM_STATIC_ASSERT(offsetof(svm_config_t, calib_offset) == 16, "calib_offset after 2 padding bytes");
SVM_STATIC_ASSERT(sizeof(svm_handle_t) == 4, "the handle is 32 bits");
#undef SVM_STATIC_ASSERT

/* Opens the controller on `device` with `axes` motors (2) at `baud`.
 * 0: open and *handle written; other values: failure. */
int svm_open(svm_handle_t* handle, const char* device, int axes, int baud);
/* Negative: failure. */
int svm_set_config(svm_handle_t handle, const svm_config_t config[2]);
int svm_set_param(svm_handle_t handle, const svm_param_t param[2]);
int svm_set_mode(svm_handle_t handle, svm_mode_t mode);
/* Reads back one motor's record (motor 0 or 1). Negative: failure. */
int svm_read_param(svm_handle_t handle, int motor, svm_param_t* param);
int svm_read_config(svm_handle_t handle, int motor, svm_config_t* config);
/* Encoder positions in counts. 0: read; other values: failure. */
int svm_get_posit(svm_handle_t handle, int32_t position[2]);
/* Velocity targets in encoder counts per 10 ms. 0: accepted; other values: failure. */
int svm_set_veloc(svm_handle_t handle, const int16_t velocity[2]);
/* Closes the controller; *handle becomes invalid. */
int svm_close(svm_handle_t* handle);

#ifdef __cplusplus
}
#endif

#endif /* SVM_H */
