// Development plug-in: opens the local server's panel in a window of Resolve's.
const { app, BrowserWindow } = require('electron');
const WorkflowIntegration = require('./WorkflowIntegration.node');

const PLUGIN_ID = 'com.reelwick.quillery';

app.whenReady().then(() => {
  WorkflowIntegration.Initialize(PLUGIN_ID);
  const window = new BrowserWindow({ width: 420, height: 720, title: 'Quillery' });
  window.loadURL('http://127.0.0.1:9876/');
});

app.on('window-all-closed', () => {
  WorkflowIntegration.CleanUp();
  app.quit();
});
