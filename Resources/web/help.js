// Help mode: the popover that explains whatever the pointer is over.

import { $ } from "./basics.js";
import { page } from "./pageState.js";
import { statusLine } from "./controller.js";

const HELP_DEFAULT_TEXT = "도움말 모드가 켜져 있습니다. 컨트롤 위에 마우스를 올리면 설명이 나타납니다.";
const HELP_TARGETS = "[data-help], .param, .wheel, .sampler-button, #routeToggle, .hardware-button, .preset-button";

function helpButton() {
    return document.querySelector('[data-action="help"]');
}

function hideHelpPopover() {
    page.helpTarget = null;
    $("helpPopover").hidden = true;
}

export function setHelpMode(on) {
    page.helpMode = on;
    helpButton().classList.toggle("is-active", on);
    if (!on)
        hideHelpPopover();
    $("lcdStatus").textContent = statusLine();
}

export function leaveHelpMode() {
    setHelpMode(false);
}

function moveHelpPopover(x, y) {
    const popover = $("helpPopover");
    const width = popover.offsetWidth || 420;
    const height = popover.offsetHeight || 160;
    const margin = 8;
    const left = Math.max(margin, Math.min(x + 14, window.innerWidth - width - margin));
    const top = Math.max(margin, Math.min(y + 12, window.innerHeight - height - margin));
    popover.style.left = left + "px";
    popover.style.top = top + "px";
}

export function onHelpPointerMove(event) {
    if (!page.helpMode)
        return;
    const target = event.target instanceof Element ? event.target.closest(HELP_TARGETS) : null;
    const popover = $("helpPopover");
    if (!target) {
        hideHelpPopover();
        return;
    }
    if (target !== page.helpTarget || popover.hidden) {
        page.helpTarget = target;
        popover.textContent = target.dataset.help || HELP_DEFAULT_TEXT;
        popover.hidden = false;
    }
    moveHelpPopover(event.clientX, event.clientY);
}
