#!/usr/bin/python3
"""The web console end to end: a real vornaserver with its web endpoint, simulated agents
(vornaload) that acknowledge every alert, and headless Chromium driven by Selenium. Logs
on with a wrong and then the right password, sends an alert, watches the count of agents
that have seen it rise to all of them, clears it. Saves a PNG of every page at phone
(360x740) and desktop (1280x800) size.

  console_e2e.py --bin BUILD/bin --out FOLDER
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

AGENTS = 5
SERVER_KEY = r"Software\Tarvel Software\VORNA\Server"


class Program:
    """A child process whose output is collected by a thread, so waits never block."""

    def __init__(self, args, env, name):
        self.name = name
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def output(self):
        return "".join(self.lines)

    def wait_for(self, pattern, seconds):
        """Blocks until a line matching `pattern` came, the output ended or time ran out."""
        match = None

        def seen():
            nonlocal match
            match = re.search(pattern, self.output())
            return match is not None or self.ended

        with self.changed:
            self.changed.wait_for(seen, timeout=seconds)
        if match:
            return match
        raise RuntimeError(f"{self.name}: no /{pattern}/ in:\n{self.output()}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def viewport(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})


def shoot(driver, out, name, show=None):
    for width, height in ((360, 740), (1280, 800)):
        viewport(driver, width, height)
        if show:
            driver.execute_script("document.querySelector(arguments[0]).scrollIntoView()", show)
        # Let the layout settle at the new width before the picture.
        driver.execute_script("return document.body.offsetHeight")
        driver.save_screenshot(os.path.join(out, f"{name}-{width}x{height}.png"))
    viewport(driver, 360, 740)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    folder = tempfile.mkdtemp(prefix="vorna-web-e2e-")
    env = dict(os.environ, VORNA_STORE=os.path.join(folder, "store.db"),
               VORNA_EVENTLOG=os.path.join(folder, "events.log"), INVOCATION_ID="",
               NOTIFY_SOCKET="")
    vornareg = os.path.join(args.bin, "vornareg")
    settings = {"Server Port": "0", "WebEnabled": "1", "WebPort": "0",
                "SenderUsername": "admin", "SenderPassword": "secret"}
    for name, value in settings.items():
        subprocess.run([vornareg, "add", SERVER_KEY, name, value], env=env, check=True)
    subprocess.run([vornareg, "add", SERVER_KEY + r"\Zones\Building B", "ZoneDescription",
                    "Offices"], env=env, check=True)
    subprocess.run([vornareg, "add", SERVER_KEY + r"\Messages\Fire", "MessageText",
                    "Fire in building B. Leave by the nearest exit."], env=env, check=True)

    started = []
    driver = None
    try:
        server = Program([os.path.join(args.bin, "vornaserver"), "-beep"], env, "vornaserver")
        started.append(server)
        port = server.wait_for(r"foreground on port (\d+)", 10).group(1)
        web_port = server.wait_for(r"API on port (\d+)", 10).group(1)
        agents = Program([os.path.join(args.bin, "vornaload"), "agents", "--server",
                          f"127.0.0.1:{port}", "--user", "admin", "--password", "secret",
                          "--agents", str(AGENTS), "--alerts", "2", "--timeout", "90"],
                         env, "vornaload")
        started.append(agents)
        agents.wait_for(r"ready: %d agents" % AGENTS, 30)

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=360,740",
                     "--user-data-dir=" + os.path.join(folder, "chromium")):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        wait = WebDriverWait(driver, 20)
        viewport(driver, 360, 740)
        driver.get(f"http://127.0.0.1:{web_port}/")
        wait.until(EC.visibility_of_element_located((By.ID, "logon-form")))
        shoot(driver, args.out, "1-logon")

        # A wrong password: refused, said so, the password field emptied.
        driver.find_element(By.ID, "user").send_keys("admin")
        driver.find_element(By.ID, "password").send_keys("wrong")
        driver.find_element(By.ID, "logon-button").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "logon-error"), "wrong"))
        assert driver.find_element(By.ID, "password").get_attribute("value") == ""
        assert not driver.find_element(By.ID, "send").is_displayed()
        shoot(driver, args.out, "2-wrong-password")

        driver.find_element(By.ID, "password").send_keys("secret")
        driver.find_element(By.ID, "logon-button").click()
        wait.until(EC.visibility_of_element_located((By.ID, "send-form")))
        wait.until(lambda d: len(Select(d.find_element(By.ID, "canned")).options) == 2)
        assert driver.find_element(By.ID, "who").text == "admin"
        shoot(driver, args.out, "3-send-page")

        Select(driver.find_element(By.ID, "canned")).select_by_visible_text("Fire")
        Select(driver.find_element(By.ID, "level")).select_by_value("Orange")
        driver.find_element(By.ID, "timer").send_keys("600")
        driver.find_element(By.ID, "send-button").click()
        WebDriverWait(driver, 5).until(EC.alert_is_present()).accept()
        # The count rises as the agents acknowledge, pushed by the server's event stream.
        # The load generator's manager connection receives the alert too, as a console
        # does, but never acknowledges it.
        try:
            wait.until(EC.text_to_be_present_in_element(
                (By.CSS_SELECTOR, "#alerts li .count"), f"Seen by {AGENTS} of {AGENTS + 1}"))
        except Exception:
            shoot(driver, args.out, "failed-count")
            items = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#alerts li")]
            raise RuntimeError(f"count never reached {AGENTS}: {items}\n{agents.output()}")
        item = driver.find_element(By.CSS_SELECTOR, "#alerts li")
        assert "Fire in building B" in item.text, item.text
        assert "lv-Orange" in item.get_attribute("class")
        wait.until(EC.text_to_be_present_in_element((By.CSS_SELECTOR, "#alerts li .names"),
                                                    "Not seen by"))
        shoot(driver, args.out, "4-seen-by-all", "#active")

        driver.find_element(By.ID, "clear-all").click()
        wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "#alerts li"))
        shoot(driver, args.out, "5-cleared", "#active")

        # Every agent got the alert and then the clear.
        agents.wait_for(r"(?s)(received .*){%d}" % (2 * AGENTS), 20)
        output = agents.output()
        assert output.count("level 4: Fire in building B") == AGENTS, output
        events = open(env["VORNA_EVENTLOG"], encoding="utf-8", errors="replace").read()
        # The alert and the clear, each in the audit trail under the manager's name.
        assert events.count("accepted from user [manager:admin] at [127.0.0.1]") == 2, events
        assert "secret" not in events
        print(f"web console end to end: passed; pictures in {args.out}")
        return 0
    finally:
        if driver is not None:
            driver.quit()
        for program in reversed(started):
            program.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
