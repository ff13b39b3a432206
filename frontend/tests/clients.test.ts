import { describe, expect, it } from 'vitest';
import { CLIENT_PAGES } from '../src/clients';
import { clientHint, choosesModel, restartable, restartTargetName } from '../src/views/import/imports';
import { installKind, uninstallName } from '../src/views/lifecycle/lifecycle';
import { zh } from './zh';
import { agentView, installedCLI, LISTED } from './agent_view';

const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

describe("the page's own record of each client", () => {
  // A client renamed in the core would lose its mark and texts without a word.
  it('holds exactly the clients the service lists, each with a mark', () => {
    expect(Object.keys(CLIENT_PAGES).sort()).toEqual(LISTED.map((row) => row.id).sort());
    for (const page of Object.values(CLIENT_PAGES)) expect(page.mark.text).not.toBe('');
  });

  it('names the part an uninstall removes where the parts are removed apart', () => {
    const cases: [string, 'cli' | 'desktop', string][] = [
      ['codex', 'cli', zh('codexCLI')],
      ['codex', 'desktop', zh('chatgptDesktop')],
      ['codebuddy', 'cli', zh('codebuddyCLI')],
      ['codebuddy', 'desktop', 'CodeBuddy IDE'],
      // Cline's tool installs apart too, but both are named after the client.
      ['cline', 'desktop', 'Cline'],
      ['claude-desktop', 'desktop', zh('claudeDesktop')],
      ['hermes', 'cli', 'Hermes Agent'],
    ];
    for (const [id, target, name] of cases) expect(uninstallName(agentView(id), target), `${id} ${target}`).toBe(name);
  });

  it("gives CodeBuddy's IDE alone every model with its hint, while a client with a tool of its own chooses", () => {
    const ideAlone = agentView('codebuddy', { installed: true, desktop: '4.0.0' });
    expect([choosesModel(ideAlone), clientHint(ideAlone)]).toEqual([false, 'codebuddyImportHint']);
    const withCLI = agentView('codebuddy', installedCLI('2.1.0', { desktop: '4.0.0' }));
    expect([choosesModel(withCLI), clientHint(withCLI)]).toEqual([true, '']);
    const clineDesktop = agentView('cline', { installed: true, desktop: '3.0.0' });
    expect([choosesModel(clineDesktop), clientHint(clineDesktop)]).toEqual([true, 'clineHint']);
  });

  it('restarts the desktop applications that read settings only on a restart, named as such', () => {
    expect(LISTED.map((row) => row.id).filter(restartable)).toEqual(['codex', 'claude-desktop']);
    expect(restartTargetName('codex', 'app')).toBe(zh('chatgptDesktop'));
    expect(restartTargetName('codex', 'daemon')).toBe(zh('codexDaemon'));
    expect(restartTargetName('claude-desktop', 'app')).toBe(zh('claudeDesktop'));
  });
});

describe('the kind of an install', () => {
  // The client versioned by its desktop application upgrades whenever it is found, and is
  // closed first on Windows when it was installed as an application.
  const claude = agentView('claude-desktop', { installed: true, desktop: '1.0.0', method: 'desktop' });
  const cases = [
    { name: 'a tool not found', client: agentView('hermes'), agent: WINDOWS, kind: { upgrade: false, quitFirst: false } },
    { name: 'a tool found', client: agentView('hermes', installedCLI('1.0.0')), agent: WINDOWS, kind: { upgrade: true, quitFirst: false } },
    { name: 'an application found, on Windows', client: claude, agent: WINDOWS, kind: { upgrade: true, quitFirst: true } },
    { name: 'an application found, on Linux', client: claude, agent: LINUX, kind: { upgrade: true, quitFirst: false } },
    { name: 'an application not found', client: agentView('claude-desktop'), agent: WINDOWS, kind: { upgrade: false, quitFirst: false } },
    {
      name: 'an application found as a package',
      client: agentView('claude-desktop', { installed: true, desktop: '1.0.0', method: 'flatpak' }),
      agent: WINDOWS,
      kind: { upgrade: true, quitFirst: false },
    },
    // A desktop application without that capability is not upgraded through its row.
    { name: 'another application', client: agentView('deepseek-desktop', { installed: true, desktop: '2.0.0' }), agent: WINDOWS, kind: { upgrade: false, quitFirst: false } },
  ];
  it.each(cases)('$name', ({ client, agent, kind }) => {
    expect(installKind(client, '', agent)).toEqual({ desktopUpgrade: false, ...kind });
  });
});
