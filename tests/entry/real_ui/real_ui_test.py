#!/usr/bin/env python3
"""The program's real windows, as a user sees and drives them: the Windows build under Wine, run
with no options as a double-click runs it, its dialog, message boxes and tray balloon drawn by the
real Windows Forms through the real PowerShell 7.6.9 (tools/setup.d/real-powershell.sh), on an X
display of its own (Xvfb). A user's hands are xdotool; a user's eyes are ui_probe.exe (texts,
focus and places of the windows, read from Windows) and screenshots, kept as PNG files in the
build folder. The monitor task lives in the real PowerShell's stand-in ScheduledTasks module.

Environment (set by CMake; without it, the Windows build in build/windows is used): ORVEL_TEST_EXE,
ORVEL_UI_PROBE, ORVEL_GATEWAY_ORIGIN, ORVEL_SOURCE_DIR, ORVEL_ARTEFACTS (where the screenshots go).

  real_ui_test.py           the tests
  real_ui_test.py --demo    the demo's last step: the dialog, one pin through it and its message box,
                            with both pictures kept
  real_ui_test.py --bench   the times from the program's start to the dialog shown and to a message box
"""
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
BUILD = SOURCE / "build" / "windows"
EXE = pathlib.Path(os.environ.get("ORVEL_TEST_EXE", BUILD / "src/entry/orvel-connect.exe"))
PROBE = pathlib.Path(os.environ.get("ORVEL_UI_PROBE", BUILD / "tests/entry/ui_probe.exe"))
ARTEFACTS = pathlib.Path(os.environ.get("ORVEL_ARTEFACTS", BUILD / "real-ui"))


def configured_origin():
    for line in (BUILD / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("ORVEL_GATEWAY_ORIGIN:"):
            return line.split("=", 1)[1]
    raise RuntimeError("no ORVEL_GATEWAY_ORIGIN in build/windows")


ORIGIN = os.environ.get("ORVEL_GATEWAY_ORIGIN") or configured_origin()
UI_RUN = SOURCE / "tools" / "ui-run"
REAL_POWERSHELL = SOURCE / "tools" / ".cache" / "real-powershell" / "app"
PREFIX = pathlib.Path(os.environ.get("ORVEL_UI_PREFIX", EXE.parents[2] / "wineprefix-ui"))

DIALOG = "Codex 连接 Orvel 1.2.0 · 固化与告警"
MESSAGE_BOX = "Codex 连接 Orvel"
PIN = "固化并修复"
CHECK = "检查并上报"
UNPIN = "恢复固化前配置"
WAIT = 120  # seconds; under load a .NET start under Wine can take long

CATALOG = ('{"data":[{"id":"gpt-6.2-astra"},{"id":"o3"}],"models":[{"slug":"o3","display_name":"o3"},'
           '{"slug":"gpt-6.2-astra","display_name":"GPT-6.2 Astra","priority":5}],"accepted":true}')
WRONG_MODEL = '{"data":[{"id":"glm-5"}],"models":[{"slug":"glm-5","display_name":"GLM 5"}],"accepted":true}'
CONFIG = b"\xef\xbb\xbf# mine\r\nmodel = \"o3\"  # keep\r\n"


def pinned_text(files):
    return (f"已固化 {files} 个配置文件，已登记后台监控。\n"
            "请保存任务，完全退出并重新打开 Codex，用新会话验证，再重启复验。\n"
            "已覆盖当前用户默认目录、已检测 CODEX_HOME、各 profile、已登记项目及所选目录的父级配置。\n"
            "监控每分钟检查配置与新增错误日志，每 5 分钟上报状态。\n"
            "显式启动参数、WSL、其他用户、新增子目录覆盖仍需单独检查；未进行真实模型调用验收。")


CHECKED = "固化字段检查通过，监控上报已完成。请在 Codex 新会话实际发送消息，再重启电脑复验。此检查不代表实际模型调用已通过。"
UNPINNED = "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。"


def windows_path(p):
    return "Z:" + str(p).replace("/", "\\")


def wait_for(what, find, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"not seen within {seconds} s: {what}")
        time.sleep(0.3)


class Screen:
    """Xvfb, the UI prefix's server on it, and the user's hands and eyes."""

    def __init__(self):
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = self.xvfb.stdout.readline().decode().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, ORVEL_UI_PREFIX=str(PREFIX), WINEPREFIX=str(PREFIX))
        subprocess.run([str(UI_RUN), "--start-only"], env=self.env, check=True)

    def close(self):
        subprocess.run([str(UI_RUN), "--stop"], env=self.env)
        self.xvfb.terminate()
        self.xvfb.communicate()

    def windows(self):
        with tempfile.TemporaryFile() as out:
            subprocess.run([str(UI_RUN), str(PROBE)], env=self.env, stdout=out, stderr=subprocess.DEVNULL)
            out.seek(0)
            text = out.read().decode("utf-8")
        return [json.loads(line) for line in text.splitlines() if line.startswith("{")]

    def window(self, title):
        return wait_for(f"a window titled {title!r}",
                        lambda: next((w for w in self.windows() if w["title"] == title), None))

    def gone(self, title):
        wait_for(f"{title!r} closed", lambda: all(w["title"] != title for w in self.windows()))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True).stdout

    def focus(self, title):
        ids = wait_for(f"the X window of {title!r}",
                       lambda: self.xdotool("search", "--name", "^" + re.escape(title) + "$").split())
        self.xdotool("windowfocus", "--sync", ids[0])

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def click_control(self, window, text):
        c = next(c for c in window["children"] if c["text"] == text)
        left, top, right, bottom = c["rect"]
        self.click((left + right) // 2, (top + bottom) // 2)

    def screenshot(self, name, rect=None):
        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        out = ARTEFACTS / name
        args = ["import", "-window", "root"]
        if rect:
            left, top, right, bottom = rect
            args += ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        subprocess.run(args + [str(out)], env=self.env, check=True)
        return out

    def mean_colour(self, rect):
        left, top, right, bottom = rect
        shot = subprocess.run(["import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                               "+repage", "-resize", "1x1!", "-depth", "8", "rgb:-"],
                              env=self.env, check=True, capture_output=True).stdout
        return tuple(shot[:3])


class Gateway:
    def __init__(self, folder):
        self.control = folder / "gateway"
        port = ORIGIN.rsplit(":", 1)[1]
        self.process = subprocess.Popen([sys.executable, str(SOURCE / "tests/gateway/test_gateway.py"), "--control",
                                         str(self.control), "--port", port],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.process.stdout.readline().startswith("listening"):
            raise RuntimeError("the test gateway did not start")

    def answer(self, body):
        (self.control / "script.json").write_text(json.dumps({"body": body}), encoding="utf-8")

    def authorizations(self):
        log = self.control / "requests.jsonl"
        if not log.exists():
            return []
        out = []
        for line in log.read_text(encoding="utf-8").splitlines():
            for name, value in json.loads(line).get("headers", []):
                if name.lower() == "authorization":
                    out.append(value)
        return out

    def close(self):
        self.process.terminate()
        self.process.communicate()


def sha256_of(text):
    return hashlib.sha256(text.encode()).hexdigest()


class RealInterface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (REAL_POWERSHELL / "powershell.exe").exists():
            raise RuntimeError(f"no real PowerShell in {REAL_POWERSHELL}: run ./dev setup")
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="orvel-real-ui-"))
        cls.gateway = Gateway(cls.tmp)
        try:
            cls.screen = Screen()
        except BaseException:
            cls.gateway.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.gateway.close()
        cls.screen.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        self.home = self.dir / "home"
        self.home.mkdir()
        (self.home / "config.toml").write_bytes(CONFIG)
        self.tasks = self.dir / "tasks"
        self.tasks.mkdir()
        self.scripts = self.dir / "scripts"
        # The Wine user's default home is covered by every pin: each test starts without one.
        for user in (PREFIX / "drive_c" / "users").glob("*"):
            shutil.rmtree(user / ".codex", ignore_errors=True)
        self.gateway.answer(CATALOG)

    def program_env(self, **extra):
        env = dict(self.screen.env, WINEPATH=windows_path(REAL_POWERSHELL), CODEX_HOME=windows_path(self.home),
                   ORVEL_STANDIN_TASKS=windows_path(self.tasks), ORVEL_STANDIN_LOG=windows_path(self.scripts))
        env.update(extra)
        return env

    def start(self, *args, token=""):
        # Standard input and output are files, and a run is over when the program exits: Wine's
        # desktop process, when a run starts it, inherits the run's handles and would hold a pipe open.
        stdin = tempfile.TemporaryFile()
        stdin.write(token.encode())
        stdin.seek(0)
        self.output = tempfile.TemporaryFile()
        return subprocess.Popen([str(UI_RUN), str(EXE), *args], env=self.program_env(), stdin=stdin,
                                stdout=self.output, stderr=subprocess.DEVNULL)

    def run_cli(self, *args, token=None):
        p = self.start(*args, token=token + "\n" if token else "")
        code = p.wait(timeout=WAIT * 2)
        self.output.seek(0)
        return code, self.output.read().decode("utf-8")

    def pin_from_the_command_line(self):
        code, out = self.run_cli("--pin-stdin", token="orvel-real-ui-token-1")
        self.assertEqual(code, 0, out)

    def files(self):
        return {str(p.relative_to(self.home)): p.read_bytes() for p in sorted(self.home.rglob("*")) if p.is_file()}

    def open_dialog(self):
        program = self.start()
        dialog = self.screen.window(DIALOG)
        return program, dialog

    def message(self, shot):
        box = self.screen.window(MESSAGE_BOX)
        texts = [c["text"] for c in box["children"] if "Static" in c["class"] and c["text"]]
        icons = [c for c in box["children"] if "Static" in c["class"] and c["style"] & 0x1F == 0x3]
        self.assertEqual(len(icons), 1, box)
        r, g, b = self.screen.mean_colour(icons[0]["rect"])
        icon = "information" if b > r + 30 else "warning" if r > b + 30 and g > b + 30 else f"unknown {r},{g},{b}"
        self.screen.screenshot(shot, box["rect"])
        self.screen.focus(MESSAGE_BOX)
        self.screen.xdotool("key", "Return")
        self.screen.gone(MESSAGE_BOX)
        return (texts[0] if len(texts) == 1 else texts), icon

    def finish(self, program):
        return program.wait(timeout=WAIT)

    def test_a_pin_through_the_dialog(self):
        program, dialog = self.open_dialog()
        self.screen.screenshot("dialog.png", dialog["rect"])
        children = dialog["children"]
        # Opened with the caret in the token box, nothing selected in the information box.
        focused = children[dialog["focus"]] if dialog["focus"] >= 0 else None
        self.assertIsNotNone(focused, dialog)
        self.assertTrue(focused["style"] & 0x20, f"the focus is not in the token box: {focused}")  # ES_PASSWORD
        info = children[0]
        self.assertTrue(info["text"].startswith("目标：GPT-6.2-Astra"), info)
        self.assertEqual(info["selected"][0], info["selected"][1], "text selected in the information box")

        # Typed at once, without a click into the box; the spaces around it are not part of it.
        self.screen.focus(DIALOG)
        self.screen.xdotool("type", "--delay", "40", "  orvel-typed-token-5678  ")
        self.screen.click_control(dialog, PIN)
        text, icon = self.message("pin-message.png")
        self.assertEqual(text, pinned_text(2))
        self.assertEqual(icon, "information")
        self.assertEqual(self.finish(program), 0)

        # The gateway saw the trimmed token (its log keeps only a digest of the header).
        self.assertIn("sha256:" + sha256_of("Bearer orvel-typed-token-5678"), self.gateway.authorizations())
        config = (self.home / "config.toml").read_text(encoding="utf-8")
        self.assertIn('model_provider = "orvel-connect"\n', config)
        self.assertIn(f'base_url = "{ORIGIN}/v1"\n', config)
        self.assertEqual(len(list(self.tasks.glob("*.json"))), 1)
        # What the dialog pinned, the check from the command line finds intact.
        self.assertEqual(self.run_cli("--check"), (0, CHECKED + "\n"))

    def test_each_way_out_of_the_dialog(self):
        cases = [
            # name, pinned first, what the user does, message and icon (None: no message box), exit code
            ("check", True, lambda d: self.screen.click_control(d, CHECK), CHECKED, "information", 0),
            ("unpin", True, lambda d: self.screen.click_control(d, UNPIN), UNPINNED, "information", 0),
            ("Enter in the token box", False, lambda d: self.type_then_enter(), pinned_text(2), "information", 0),
            ("the close box", False, lambda d: self.screen.click(*d["close"]), None, None, 0),
            ("a key for another model", False, lambda d: self.type_then_pin(d), "KEY_MISMATCH", "warning", 1),
        ]
        for name, pinned, act, want, icon, code in cases:
            with self.subTest(name):
                self.setUp()
                if pinned:
                    self.pin_from_the_command_line()
                if want == "KEY_MISMATCH":
                    self.gateway.answer(WRONG_MODEL)
                before = self.files()
                program, dialog = self.open_dialog()
                act(dialog)
                if want is None:
                    self.screen.gone(DIALOG)
                else:
                    got, got_icon = self.message(f"message-{name.replace(' ', '-')}.png")
                    if want == "KEY_MISMATCH":
                        self.assertTrue(got.startswith("未全部完成：Key 与目标模型不匹配："), got)
                    else:
                        self.assertEqual(got, want)
                    self.assertEqual(got_icon, icon)
                self.assertEqual(self.finish(program), code)
                after = self.files()
                if name == "unpin":
                    self.assertEqual(after, {"config.toml": CONFIG})
                elif name in ("the close box", "a key for another model"):
                    self.assertEqual(after, before)

    def test_a_monitor_cycle_that_finds_a_new_code_shows_a_balloon(self):
        self.pin_from_the_command_line()
        config = self.home / "config.toml"
        text = config.read_text(encoding="utf-8")
        self.assertIn('service_tier = "default"', text)
        config.write_text(text.replace('service_tier = "default"', 'service_tier = "flex"'), encoding="utf-8")
        task = json.loads(next(self.tasks.glob("*.json")).read_text(encoding="utf-8"))
        program = task["actions"][0]["execute"]
        # As Task Scheduler starts it: the copy alone, with --watch, without the user's CODEX_HOME;
        # on a desktop with a taskbar (Wine's "shell" desktop), where a balloon has a tray to show in.
        env = self.program_env()
        del env["CODEX_HOME"]
        watch = subprocess.Popen([str(UI_RUN), "explorer", "/desktop=shell,1024x768", program, "--watch"], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The balloon's desktop is not the one ui_probe.exe sees: it is looked at on the screen, while
            # its script (5 seconds) runs.
            script = wait_for("the balloon's script", self.balloon_script)
            self.assertIn("Orvel Codex 连接告警", script)
            self.assertIn("config_drift", script)
            # The screen above the tray, looked at until the script ends: the picture that differs most
            # from the empty desktop is kept, and it must differ (a balloon covers part of it).
            corner = (524, 448, 1024, 748)
            empty = self.screen.mean_colour(corner)
            best = 0
            while self.balloon_exit() is None:
                colour = self.screen.mean_colour(corner)
                change = sum(abs(a - b) for a, b in zip(colour, empty))
                if change > best:
                    best = change
                    self.screen.screenshot("balloon.png", (0, 0, 1024, 768))
                time.sleep(0.2)
            self.assertEqual(self.balloon_exit(), "0")
            self.assertGreater(best, 30, "no balloon seen above the tray")
            wait_for("the drift in the monitor's status", lambda: any(
                "config_drift" in p.read_text(encoding="utf-8")
                for p in PREFIX.glob("drive_c/users/*/.codex/orvel-connect/monitor-status.json")))
        finally:
            watch.terminate()
            watch.wait()

    def balloon_script(self):
        return next((p.read_text(encoding="utf-8") for p in sorted(self.scripts.glob("*.ps1"))
                     if "NotifyIcon" in p.read_text(encoding="utf-8")), "")

    def balloon_exit(self):
        for p in sorted(self.scripts.glob("*.ps1")):
            if "NotifyIcon" in p.read_text(encoding="utf-8") and p.with_suffix(".exit").exists():
                return p.with_suffix(".exit").read_text()
        return None

    def type_then_enter(self):
        self.screen.focus(DIALOG)
        self.screen.xdotool("type", "--delay", "40", "orvel-typed-token-5678")
        self.screen.xdotool("key", "Return")

    def type_then_pin(self, dialog):
        self.screen.focus(DIALOG)
        self.screen.xdotool("type", "--delay", "40", "orvel-typed-token-5678")
        self.screen.click_control(dialog, PIN)


def demo():
    """Opens the dialog on a throwaway home, pins through it, and keeps both pictures."""
    RealInterface.setUpClass()
    t = RealInterface("test_a_pin_through_the_dialog")
    try:
        t.setUp()
        program, dialog = t.open_dialog()
        shown = t.screen.screenshot("demo-dialog.png", dialog["rect"])
        print(f"the dialog, as drawn: {shown}")
        t.screen.focus(DIALOG)
        t.screen.xdotool("type", "--delay", "40", "orvel-demo-dialog-token")
        print(f"typed a token into the token box (it has the focus) and pressed {PIN}")
        t.screen.click_control(dialog, PIN)
        box = t.screen.window(MESSAGE_BOX)
        picture = t.screen.screenshot("demo-message.png", box["rect"])
        print("the message box says:")
        for c in box["children"]:
            if "Static" in c["class"] and c["text"]:
                print("  " + c["text"].replace("\n", "\n  "))
        print(f"the message box, as drawn: {picture}")
        t.screen.focus(MESSAGE_BOX)
        t.screen.xdotool("key", "Return")
        print(f"Enter closed it; the program exited with {t.finish(program)}")
        code, _ = t.run_cli("--unpin")
        print(f"unpinned again from the command line (exit {code})")
        print(f"\npictures: {shown}\n          {picture}")
    finally:
        RealInterface.tearDownClass()


def bench(runs=3):
    """Seconds from the program's start to its dialog on the screen, and to a message box."""
    RealInterface.setUpClass()
    t = RealInterface("test_a_pin_through_the_dialog")
    try:
        for _ in range(runs):
            t.setUp()
            started = time.monotonic()
            program, dialog = t.open_dialog()
            to_dialog = time.monotonic() - started
            t.screen.click_control(dialog, CHECK)
            clicked = time.monotonic()
            t.screen.window(MESSAGE_BOX)
            to_box = time.monotonic() - clicked
            t.screen.focus(MESSAGE_BOX)
            t.screen.xdotool("key", "Return")
            t.finish(program)
            print(f"start to dialog shown: {to_dialog:.1f} s; click to message box shown: {to_box:.1f} s")
    finally:
        RealInterface.tearDownClass()


if __name__ == "__main__":
    if sys.argv[1:] == ["--demo"]:
        demo()
    elif sys.argv[1:] == ["--bench"]:
        bench()
    else:
        unittest.main(argv=sys.argv[:1], verbosity=2)
